/*
 * Makes Drive folders. Both entry points trim the name and check the parent through
 * checked_folder_name before any request. find_or_create_folder runs one query for a non-trashed
 * item of that exact name in the parent and returns the first hit, else falls through to
 * post_folder. create_folder calls post_folder directly. Every request goes through
 * send_with_retry on the metadata client.
 */
#include "drive/folders.h"

#include "auth/token_refresh.h"
#include "core/utf8.h"

namespace zephlane::drive {

namespace {

// The trimmed name, after the checks both entry points make before anything is sent.
std::string checked_folder_name(const std::string& name, const std::string& parent_id) {
  std::string trimmed = trim_unicode_space(name);
  // The name is trimmed first, so a name of only spaces counts as blank; it is checked before the
  // parent, so a blank name is reported even when the parent is bad too.
  if (trimmed.empty()) throw AppError::invalid_input("Tên thư mục không được để trống.");
  validate_drive_destination(parent_id);
  return trimmed;
}

DriveFile post_folder(const DriveClient& client, const std::string& trimmed, const std::string& parent_id,
                      std::stop_token stop) {
  const std::string create_url =
      client.base_url() + "/files?fields=" + std::string(kDriveFileFields) + "&supportsAllDrives=true";
  Json body = Json::object();
  body["mimeType"] = kFolderMime;
  body["name"] = trimmed;
  // A single parent: the new folder is placed only in parent_id.
  body["parents"] = Json::array({parent_id});
  // The body is serialized once, outside the request builder, so every retry sends the same text.
  const std::string body_text = body.dump();
  return send_with_retry(
      client, *client.pool().meta, [&] { return json_request("POST", create_url, body_text); },
      [](const http::Response& r) { return drive_file_from_json(json::parse_strict(r.body)); }, stop);
}

}  // namespace

DriveFile find_or_create_folder(const DriveClient& client, const std::string& name,
                                const std::string& parent_id, std::stop_token stop) {
  const std::string trimmed = checked_folder_name(name, parent_id);

  // The name and the parent are both escaped, so a quote in either cannot end the quoted text;
  // there is no mimeType clause, so a file of that name matches too.
  const std::string q = "name = '" + escape_query_text(trimmed) + "' and '" + escape_query_text(parent_id) +
                        "' in parents and trashed = false";
  const std::string lookup_url =
      client.base_url() + "/files?" +
      auth::encode_form({{"q", q},
                         {"fields", "files(" + std::string(kDriveFileFields) + ")"},
                         {"pageSize", "1"},
                         {"supportsAllDrives", "true"},
                         {"includeItemsFromAllDrives", "true"}});
  DriveFilePage found = send_with_retry(
      client, *client.pool().meta, [&] { return http::Request{.url = lookup_url}; },
      [](const http::Response& r) { return drive_file_page_from_json(json::parse_strict(r.body)); }, stop);
  if (!found.files.empty()) return std::move(found.files.front());
  return post_folder(client, trimmed, parent_id, stop);
}

DriveFile create_folder(const DriveClient& client, const std::string& name, const std::string& parent_id,
                        std::stop_token stop) {
  return post_folder(client, checked_folder_name(name, parent_id), parent_id, stop);
}

}  // namespace zephlane::drive
