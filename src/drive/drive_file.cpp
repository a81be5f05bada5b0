/*
 * Converts Drive file records between wire JSON and DriveFile, and checks the ids and query text
 * that commands pass on to Drive. Reading goes through a record reader that requires id and name
 * and leaves the other fields optional. Writing always emits every key, with null for absent text.
 * The validators throw InvalidInput errors carrying a display message, and escape_query_text makes
 * text fit inside a single-quoted query literal.
 */
#include "drive/drive_file.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/error.h"
#include "core/utf8.h"

namespace zephlane::drive {
namespace {

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool all_id_chars(std::string_view text) {
  for (char c : text) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> parse_drive_u64(std::string_view text) {
  // One leading '+' is allowed; an empty string, or "+" alone, yields nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The overflow test runs before multiplying: value × 10 + digit fits exactly when value ≤ (max
    // − digit) / 10. So "18446744073709551615" parses, while "18446744073709551616" yields
    // nullopt.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

DriveFile drive_file_from_json(const Json& value) {
  if (!value.is_object()) json::fail_type(value, "struct DriveFileWire");
  json::RecordReader reader(value, "DriveFileWire", {});
  DriveFile file;
  file.id = reader.string("id");
  file.name = reader.string("name");
  if (auto mime = reader.optional_string("mimeType")) file.mime_type = std::move(*mime);
  // Size arrives as a decimal string; an unparseable or overflowing one becomes 0 rather than
  // failing the record.
  if (auto size = reader.optional_string("size")) file.size = parse_drive_u64(*size).value_or(0);
  file.modified_time = reader.optional_string("modifiedTime");
  file.md5_checksum = reader.optional_string("md5Checksum");
  file.thumbnail_link = reader.optional_string("thumbnailLink");
  if (const Json* parents = reader.present("parents")) file.parents = json::read_string_array(*parents);
  // Derived from the mime type, not read from the wire.
  file.is_folder = file.mime_type == kFolderMime;
  return file;
}

DriveFilePage drive_file_page_from_json(const Json& value) {
  if (!value.is_object()) json::fail_type(value, "struct DriveListWire");
  json::RecordReader reader(value, "DriveListWire", {});
  const Json& files = reader.require("files");
  if (!files.is_array()) json::fail_type(files, "a sequence");
  DriveFilePage page;
  page.files.reserve(files.size());
  for (const Json& item : files) page.files.push_back(drive_file_from_json(item));
  page.next_page_token = reader.optional_string("nextPageToken");
  return page;
}

Json drive_file_to_json(const DriveFile& file) {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out = Json::object();
  out["id"] = file.id;
  out["name"] = file.name;
  out["mimeType"] = file.mime_type;
  out["size"] = file.size;
  out["modifiedTime"] = text_or_null(file.modified_time);
  out["md5Checksum"] = text_or_null(file.md5_checksum);
  out["thumbnailLink"] = text_or_null(file.thumbnail_link);
  out["isFolder"] = file.is_folder;
  // Always an array, empty when the record had no parents.
  out["parents"] = Json::array();
  for (const auto& p : file.parents) out["parents"].push_back(p);
  return out;
}

std::string serialize_drive_file(const DriveFile& file) {
  return drive_file_to_json(file).dump();
}

std::string serialize_drive_files(const std::vector<DriveFile>& files) {
  Json out = Json::array();
  for (const auto& f : files) out.push_back(drive_file_to_json(f));
  return out.dump();
}

void validate_drive_id(std::string_view id, bool allow_pseudo) {
  static constexpr std::array<std::string_view, 4> kPseudo = {"root", "trash", "shared-drives",
                                                              "shared-with-me"};
  // Without the flag the id names the item acted on, and a view is no item: "trash" there would
  // reach Drive's empty-trash address.
  const bool pseudo = std::find(kPseudo.begin(), kPseudo.end(), id) != kPseudo.end();
  if (pseudo && allow_pseudo) return;
  // A pseudo id passes only with allow_pseudo. Any other id must be 1 to 128 characters of
  // [A-Za-z0-9_-].
  if (pseudo || id.empty() || id.size() > 128 || !all_id_chars(id)) {
    throw AppError::invalid_input("ID Google Drive không hợp lệ: " + std::string(id));
  }
}

void validate_drive_destination(std::string_view id) {
  // Among the pseudo ids only "root" may be a destination; "trash" or "shared-with-me" is refused.
  validate_drive_id(id, id == "root");
}

std::string validate_file_id(std::string_view id) {
  // Unlike validate_drive_id, this trims Unicode space first, sets no length limit and does not
  // refuse pseudo ids. It returns the trimmed id.
  std::string trimmed = zephlane::trim_unicode_space(id);
  if (trimmed.empty() || !all_id_chars(trimmed)) {
    throw AppError::invalid_input("ID tệp Google Drive không hợp lệ.");
  }
  return trimmed;
}

std::string escape_query_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Example: a\b'c becomes a\\b\'c. Each input character is handled once, so an inserted
    // backslash is never escaped again.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zephlane::drive
