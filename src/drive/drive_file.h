// DriveFile: a Drive item as the rest of the back end and the page see it. Google's file
// listings and lookups are read into it with drive_file_from_json (strict: a missing id or
// name, a key twice or a wrong type fails, which the request loop turns into an Http decoding
// error); the page receives it as camelCase JSON with drive_file_to_json. The id checks and the
// query escaping guard every id and text that goes into a Drive address or query.
//
//   DriveFile f = drive_file_from_json(json::parse_strict(body));
//   validate_drive_id(parent, true);                      // throws AppError::InvalidInput
//   std::string q = "name = '" + escape_query_text(name) + "'";
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_read.h"

namespace zephlane::drive {

inline constexpr std::string_view kFolderMime = "application/vnd.google-apps.folder";
inline constexpr std::string_view kDefaultMime = "application/octet-stream";
// What every file listing and lookup asks Google for.
inline constexpr std::string_view kDriveFileFields =
    "id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents";

struct DriveFile {
  std::string id;
  std::string name;
  std::string mime_type{kDefaultMime};
  std::uint64_t size = 0;
  std::optional<std::string> modified_time;
  std::optional<std::string> md5_checksum;
  std::optional<std::string> thumbnail_link;
  bool is_folder = false;
  std::vector<std::string> parents;

  bool operator==(const DriveFile&) const = default;
};

// One files page: its items and the token of the next page, if any.
struct DriveFilePage {
  std::vector<DriveFile> files;
  std::optional<std::string> next_page_token;
};

// An unsigned 64-bit decimal as Drive sends sizes and quotas: one optional leading '+', then
// digits only; anything else, or a value past 2^64 - 1, is none.
std::optional<std::uint64_t> parse_drive_u64(std::string_view text);

// Google's file JSON → DriveFile. Throws JsonError (missing id/name, wrong types); a null
// optional value counts as absent; a size that does not read as a number is 0.
DriveFile drive_file_from_json(const Json& value);
// Google's files page ({"files": [...], "nextPageToken": "..."}); throws JsonError.
DriveFilePage drive_file_page_from_json(const Json& value);

// The page's form: id, name, mimeType, size, modifiedTime, md5Checksum, thumbnailLink,
// isFolder, parents — in that order, every key present.
Json drive_file_to_json(const DriveFile& file);
std::string serialize_drive_file(const DriveFile& file);  // compact text
std::string serialize_drive_files(const std::vector<DriveFile>& files);

// An id going into a Drive address or query: 1 to 128 of [A-Za-z0-9_-], not trimmed.
// `allow_pseudo` admits "root", "trash", "shared-drives" and "shared-with-me" (a view to list or
// look up); without it they are refused, for an id that names the item acted on.
// Throws InvalidInput "ID Google Drive không hợp lệ: <id>".
void validate_drive_id(std::string_view id, bool allow_pseudo);
// A folder that is to take items (uploads, archives, syncs, new folders, moves): an item id or
// "root". The views "trash", "shared-with-me" and "shared-drives" hold no items of their own, so
// they are refused with the same text as any invalid id.
void validate_drive_destination(std::string_view id);
// An id from the page: trimmed, then one or more of [A-Za-z0-9_-]; returns the trimmed id.
// Throws InvalidInput "ID tệp Google Drive không hợp lệ.".
std::string validate_file_id(std::string_view id);

// A text placed between single quotes in a Drive query: '\' doubled first, then '\'' → "\\'".
std::string escape_query_text(std::string_view text);

}  // namespace zephlane::drive
