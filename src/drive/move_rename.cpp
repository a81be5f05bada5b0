/*
 * Moves and renames Drive items by patching the files resource through the metadata client. A move
 * first reads the item's parents so that all of them go into removeParents, while a rename sends
 * only the new name as the JSON body. move_drive_files runs move_file item by item, and a finished
 * list move or a rename clears the folder-listing cache.
 */
#include "drive/move_rename.h"

#include "auth/token_refresh.h"
#include "core/utf8.h"
#include "drive/file_lookup.h"

namespace zephlane::drive {
namespace {

// The page's id: trimmed and of the allowed characters, then at most 128 bytes.
std::string checked_item_id(const std::string& id) {
  // The drive-id check runs on the trimmed id, which is also the form returned and put into the
  // URL.
  std::string trimmed = validate_file_id(id);
  validate_drive_id(trimmed, false);
  return trimmed;
}

DriveFile patch(const DriveClient& client, const std::string& url, std::optional<std::string> body,
                std::stop_token stop) {
  // The lambda builds the request afresh for each attempt, and the answer is parsed strictly as
  // the updated file.
  return send_with_retry(
      client, *client.pool().meta, [&] { return json_request("PATCH", url, body); },
      [](const http::Response& r) { return drive_file_from_json(json::parse_strict(r.body)); }, stop);
}

}  // namespace

DriveFile move_file(const DriveClient& client, const std::string& id, const std::string& target_parent_id,
                    std::stop_token stop) {
  const DriveFile current = get_file(client, id, std::nullopt, stop);
  std::string old_parents;
  // Parents are joined with commas, e.g. ["p1", "p2"] gives "p1,p2"; with no parents,
  // removeParents is left out of the query.
  for (const auto& parent : current.parents) {
    if (!old_parents.empty()) old_parents += ',';
    old_parents += parent;
  }
  auth::FormFields query = {{"addParents", target_parent_id},
                            {"supportsAllDrives", "true"},
                            {"fields", std::string(kDriveFileFields)}};
  if (!old_parents.empty()) query.emplace_back("removeParents", old_parents);
  return patch(client, client.base_url() + "/files/" + id + "?" + auth::encode_form(query), std::nullopt,
               stop);
}

std::vector<DriveFile> move_drive_files(const DriveClient& client, const std::vector<std::string>& file_ids,
                                        const std::string& target_parent_id, std::stop_token stop) {
  std::vector<DriveFile> moved;
  for (const auto& id : file_ids) {
    // Checks run per item, so a bad id late in the list throws after the earlier items have moved,
    // and the cache clear below is then skipped.
    const std::string checked = checked_item_id(id);
    validate_drive_destination(target_parent_id);
    moved.push_back(move_file(client, checked, target_parent_id, stop));
  }
  if (!moved.empty()) clear_folder_listing_cache(client);
  return moved;
}

DriveFile rename_file(const DriveClient& client, const std::string& file_id, const std::string& new_name,
                      std::stop_token stop) {
  const std::string id = checked_item_id(file_id);
  const std::string name = trim_unicode_space(new_name);
  if (name.empty()) throw AppError::invalid_input("Tên mới không được để trống.");
  const std::string url =
      client.base_url() + "/files/" + id + "?supportsAllDrives=true&fields=" + std::string(kDriveFileFields);
  DriveFile renamed = patch(client, url, Json{{"name", name}}.dump(), stop);
  clear_folder_listing_cache(client);
  return renamed;
}

}  // namespace zephlane::drive
