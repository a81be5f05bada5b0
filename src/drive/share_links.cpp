/*
 * Creates anyone-with-the-link shares. For each item, an anyone permission is posted, then the
 * item's name, type and address are read back, with a drive.google.com address built from the id
 * when Drive's link is blank. create_drive_share_links checks every id first, runs the items
 * through run_items and splits the outcomes into links and failures. The JSON helpers turn the
 * result into the page's shape.
 */
#include "drive/share_links.h"

#include "core/utf8.h"
#include "drive/item_pipeline.h"

namespace zephlane::drive {
namespace {

constexpr std::string_view kDriveSite = "https://drive.google.com";

struct SharedItemWire {
  std::string id;
  std::string name;
  std::optional<std::string> mime_type;
  std::optional<std::string> web_view_link;
};

SharedItemWire shared_item_from_json(const Json& value) {
  if (!value.is_object()) json::fail_type(value, "struct SharedItemWire");
  json::RecordReader r(value, "SharedItemWire", {});
  return {.id = r.string("id"),
          .name = r.string("name"),
          .mime_type = r.optional_string("mimeType"),
          .web_view_link = r.optional_string("webViewLink")};
}

}  // namespace

Json share_link_to_json(const ShareLink& link) {
  return Json{{"fileId", link.file_id}, {"name", link.name}, {"url", link.url}};
}

Json share_links_result_to_json(const ShareLinksResult& result) {
  Json links = Json::array();
  for (const auto& link : result.links) links.push_back(share_link_to_json(link));
  return Json{{"links", std::move(links)}, {"failed", result.failed}};
}

std::string share_link_role(const std::optional<std::string>& role) {
  return role && *role == "writer" ? "writer" : "reader";
}

std::string fallback_share_url(std::string_view id, std::string_view mime_type) {
  if (mime_type == kFolderMime)
    return std::string(kDriveSite) + "/drive/folders/" + std::string(id) + "?usp=sharing";
  return std::string(kDriveSite) + "/file/d/" + std::string(id) + "/view?usp=sharing";
}

ShareLink create_share_link(const DriveClient& client, const std::string& id, const std::string& role,
                            std::stop_token stop) {
  validate_drive_id(id, false);
  const std::string permissions_url =
      client.base_url() + "/files/" + id + "/permissions?supportsAllDrives=true";
  const std::string body = Json{{"role", role}, {"type", "anyone"}}.dump();
  // Only the success of the POST matters, so its answer is dropped before the item is read.
  send_with_retry(
      client, *client.pool().meta, [&] { return json_request("POST", permissions_url, body); },
      [](const http::Response&) {}, stop);

  const std::string item_url =
      client.base_url() + "/files/" + id + "?fields=id,name,mimeType,webViewLink&supportsAllDrives=true";
  SharedItemWire item = send_with_retry(
      client, *client.pool().meta, [&] { return http::Request{.url = item_url}; },
      [](const http::Response& r) { return shared_item_from_json(json::parse_strict(r.body)); }, stop);

  ShareLink link{.file_id = id, .name = std::move(item.name)};
  // A link that is only whitespace counts as missing; a kept link is used untrimmed, and the
  // fallback is built from the id Drive returned.
  if (item.web_view_link && !trim_unicode_space(*item.web_view_link).empty()) {
    link.url = std::move(*item.web_view_link);
  } else {
    link.url = fallback_share_url(item.id, item.mime_type.value_or(""));
  }
  return link;
}

ShareLinksResult create_drive_share_links(const DriveClient& client, const std::vector<std::string>& file_ids,
                                          const std::optional<std::string>& role) {
  // An empty list returns an empty result without checking or sending anything.
  if (file_ids.empty()) return {};
  std::vector<std::string> ids;
  for (const auto& id : file_ids) ids.push_back(validate_file_id(id));
  const std::string permission_role = share_link_role(role);
  ShareLinksResult result;
  for (auto& outcome : run_items<ShareLink>(ids, [&](const std::string& id) {
         // Each item works on its own copy of the client; no stop token is passed, so each call
         // uses the default one.
         const DriveClient own = client;
         return create_share_link(own, id, permission_role);
       })) {
    if (outcome.value) {
      result.links.push_back(std::move(*outcome.value));
    } else {
      result.failed.push_back(std::move(outcome.failure));
    }
  }
  return result;
}

}  // namespace zephlane::drive
