/*
 * Lists one Drive view, page by page. list_files picks the view: a non-empty trimmed search wins
 * over folder_id, "shared-drives" goes to the drives endpoint and each drive becomes a folder
 * record, the trash and shared-with-me get fixed queries, and any other id lists that folder's
 * non-trashed children. Files views loop in list_files_view until Google sends no token or the
 * page cap is reached. Each page is its own send_with_retry call on the metadata client.
 */
#include "drive/listing.h"

#include "auth/token_refresh.h"
#include "core/utf8.h"

namespace zephlane::drive {
namespace {

constexpr const char* kFilesPageFields =
    "nextPageToken,files(id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents)";
constexpr const char* kDrivesPageFields = "nextPageToken,drives(id,name,createdTime)";

struct FilesView {
  std::string q;
  const char* page_size;
  int page_cap;
};

struct SharedDrivesPage {
  std::vector<SharedDriveRecord> drives;
  std::optional<std::string> next_page_token;
};

// As strict as the files page: a non-object body or item, or a missing or non-array "drives",
// fails through json::fail_type or require. Each drive needs id and name; createdTime may be
// absent.
SharedDrivesPage shared_drives_page_from_json(const Json& value) {
  if (!value.is_object()) json::fail_type(value, "struct SharedDriveListWire");
  json::RecordReader reader(value, "SharedDriveListWire", {});
  const Json& drives = reader.require("drives");
  if (!drives.is_array()) json::fail_type(drives, "a sequence");
  SharedDrivesPage page;
  for (const Json& item : drives) {
    if (!item.is_object()) json::fail_type(item, "struct SharedDriveWire");
    json::RecordReader r(item, "SharedDriveWire", {});
    page.drives.push_back({r.string("id"), r.string("name"), r.optional_string("createdTime")});
  }
  page.next_page_token = reader.optional_string("nextPageToken");
  return page;
}

// An empty token counts as no next page, so a "" from Google ends the loop instead of sending an
// empty pageToken.
bool has_next(const std::optional<std::string>& token) {
  return token && !token->empty();
}

std::vector<DriveFile> list_files_view(const DriveClient& client, const FilesView& view,
                                       std::stop_token stop) {
  std::vector<DriveFile> items;
  std::optional<std::string> page_token;
  for (int pages = 0;;) {
    auth::FormFields query = {{"q", view.q},
                              {"fields", kFilesPageFields},
                              {"pageSize", view.page_size},
                              {"supportsAllDrives", "true"},
                              {"includeItemsFromAllDrives", "true"}};
    if (page_token) query.emplace_back("pageToken", *page_token);
    const std::string url = client.base_url() + "/files?" + auth::encode_form(query);
    DriveFilePage page = send_with_retry(
        client, *client.pool().meta, [&] { return http::Request{.url = url}; },
        [](const http::Response& r) { return drive_file_page_from_json(json::parse_strict(r.body)); }, stop);
    for (auto& file : page.files) items.push_back(std::move(file));
    // The count is raised before the compare, so exactly page_cap requests are made at most.
    // Example: cap 3 with pageSize 200 stops at 600 items, and 20 pages of 500 stops at 10,000
    // children.
    if (++pages >= view.page_cap || !has_next(page.next_page_token)) return items;
    page_token = std::move(page.next_page_token);
  }
}

std::vector<DriveFile> list_shared_drives(const DriveClient& client, std::stop_token stop) {
  std::vector<DriveFile> items;
  std::optional<std::string> page_token;
  for (;;) {
    auth::FormFields query = {{"fields", kDrivesPageFields}, {"pageSize", "100"}};
    if (page_token) query.emplace_back("pageToken", *page_token);
    const std::string url = client.base_url() + "/drives?" + auth::encode_form(query);
    SharedDrivesPage page = send_with_retry(
        client, *client.pool().meta, [&] { return http::Request{.url = url}; },
        [](const http::Response& r) { return shared_drives_page_from_json(json::parse_strict(r.body)); },
        stop);
    for (const auto& drive : page.drives) items.push_back(drive_to_folder_record(drive));
    // There is no page cap here: shared drives are read until Google sends no token.
    if (!has_next(page.next_page_token)) return items;
    page_token = std::move(page.next_page_token);
  }
}

}  // namespace

DriveFile drive_to_folder_record(const SharedDriveRecord& drive) {
  DriveFile file;
  file.id = drive.id;
  file.name = drive.name;
  file.mime_type = std::string(kFolderMime);
  // A drive has no modified time, so its creation time fills that slot; size stays 0 and parents
  // stay empty.
  file.modified_time = drive.created_time;
  file.is_folder = true;
  return file;
}

std::vector<DriveFile> list_files(const DriveClient& client, const std::string& folder_id,
                                  const std::optional<std::string>& search, std::stop_token stop) {
  const std::string text = search ? trim_unicode_space(*search) : std::string();
  // A non-empty search ignores folder_id, which is then not even validated.
  if (!text.empty()) {
    return list_files_view(
        client, {"trashed = false and name contains '" + escape_query_text(text) + "'", "200", 3}, stop);
  }
  if (folder_id == kSharedDrivesView) return list_shared_drives(client, stop);
  // "root" passes this check and falls through to the parent query, which lists My Drive's top
  // level.
  validate_drive_id(folder_id, true);
  if (folder_id == kTrashView) return list_files_view(client, {"trashed = true", "200", 3}, stop);
  if (folder_id == kSharedWithMeView) {
    return list_files_view(client, {"sharedWithMe = true and trashed = false", "200", 3}, stop);
  }
  return list_files_view(
      client, {"'" + escape_query_text(folder_id) + "' in parents and trashed = false", "500", 20}, stop);
}

}  // namespace zephlane::drive
