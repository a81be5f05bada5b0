/*
 * Turns trash, restore and delete actions into Drive requests whose answers are never read. The
 * single-item calls check the id and send one PATCH or DELETE. The selection-wide calls validate
 * ids and run those single calls, then clear the folder listing cache once something changed.
 */
#include "drive/trash.h"

#include "drive/item_pipeline.h"
#include "drive/thumbnail_cache.h"

namespace zephlane::drive {
namespace {

void send_unread(const DriveClient& client, const std::string& method, const std::string& url,
                 std::optional<std::string> json_body, std::stop_token stop) {
  // Goes through send_with_retry on the client's meta pool with a request built by the lambda and
  // a handler that ignores the response, so a failure is the only thing that reaches the caller.
  send_with_retry(
      client, *client.pool().meta, [&] { return json_request(method, url, json_body); },
      [](const http::Response&) {}, stop);
}

std::string item_url(const DriveClient& client, const std::string& id) {
  // supportsAllDrives=true lets the same address reach items in shared drives too.
  return client.base_url() + "/files/" + id + "?supportsAllDrives=true";
}

}  // namespace

void delete_or_trash_file(const DriveClient& client, const std::string& id, bool permanent,
                          std::stop_token stop) {
  validate_drive_id(id, false);
  if (permanent) {
    send_unread(client, "DELETE", item_url(client, id), std::nullopt, stop);
  } else {
    // Trashing is a metadata PATCH setting trashed to true; restore_file sends the same PATCH with
    // false.
    send_unread(client, "PATCH", item_url(client, id), R"({"trashed":true})", stop);
  }
}

void restore_file(const DriveClient& client, const std::string& id, std::stop_token stop) {
  validate_drive_id(id, false);
  send_unread(client, "PATCH", item_url(client, id), R"({"trashed":false})", stop);
}

void empty_trash(const DriveClient& client, std::stop_token stop) {
  send_unread(client, "DELETE", client.base_url() + "/files/trash", std::nullopt, stop);
}

DeleteFilesResult delete_drive_files(const DriveClient& client, const std::filesystem::path& thumbs_dir,
                                     const std::vector<std::string>& file_ids, bool permanent) {
  if (file_ids.empty()) return {};
  std::vector<std::string> ids;
  // All ids are validated before run_items starts, so a bad id throws before any request goes out.
  for (const auto& id : file_ids) ids.push_back(validate_file_id(id));
  DeleteFilesResult result = delete_result_from(run_items<std::string>(ids, [&](const std::string& id) {
    // Each item works on its own copy of the client rather than the shared reference.
    const DriveClient own = client;
    delete_or_trash_file(own, id, permanent);
    remove_cached_thumbnail(thumbs_dir, id);
    return id;
  }));
  // Cleared only when at least one item went; a batch where every item failed leaves the cache.
  if (!result.deleted_ids.empty()) clear_folder_listing_cache(client);
  return result;
}

std::uint64_t restore_drive_files(const DriveClient& client, const std::vector<std::string>& file_ids,
                                  std::stop_token stop) {
  std::uint64_t restored = 0;
  for (const auto& id : file_ids) {
    // Ids are validated as they are reached, so a bad id throws after earlier items were already
    // restored.
    restore_file(client, validate_file_id(id), stop);
    ++restored;
  }
  if (restored > 0) clear_folder_listing_cache(client);
  return restored;
}

void empty_drive_trash(const DriveClient& client, std::stop_token stop) {
  empty_trash(client, stop);
  clear_folder_listing_cache(client);
}

}  // namespace zephlane::drive
