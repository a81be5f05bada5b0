/*
 * Builds the JSON answers that the fake's Drive routes send. Resource records are full objects
 * that carry optional fields only when they are set. selected then trims such an object through a
 * parsed FieldSelection, and uses the route's default selector when the call names none.
 * page_window reads pageSize and pageToken into a PageWindow, or into an error Reply. fill_page
 * cuts the list to that window and writes the next token, which page_window reads back on the
 * following call.
 */
#include "fakes/drive_answers.h"

#include <algorithm>
#include <charconv>

#include "fakes/drive_fields.h"

namespace zephlane::fakes {
namespace {

// Page tokens are this prefix followed by the decimal offset of the page's first record, e.g.
// "offset-100"; page_window accepts tokens only in this form.
constexpr const char* kTokenPrefix = "offset-";

// Reads the whole string as a non-negative decimal count. Empty text, a sign, trailing characters
// or a value too big for size_t all give nullopt, e.g. "20" gives 20 while "20x" and "-1" give
// nullopt.
std::optional<std::size_t> parse_count(const std::string& text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

nlohmann::json file_record(const DriveItem& item) {
  nlohmann::json out = {{"kind", "drive#file"},
                        {"id", item.id},
                        {"name", item.name},
                        {"mimeType", item.mime_type},
                        {"trashed", item.trashed}};
  // Unset optional fields are left out, not written as null, so a selector naming them yields
  // nothing for that item.
  if (!item.parents.empty()) out["parents"] = item.parents;
  // The size is sent as a decimal string, not a number, e.g. 1024 becomes "1024".
  if (item.size) out["size"] = std::to_string(*item.size);
  if (item.modified_time) out["modifiedTime"] = *item.modified_time;
  if (item.md5_checksum) out["md5Checksum"] = *item.md5_checksum;
  if (item.thumbnail_link) out["thumbnailLink"] = *item.thumbnail_link;
  if (item.web_view_link) out["webViewLink"] = *item.web_view_link;
  if (item.resource_key) out["resourceKey"] = *item.resource_key;
  if (!item.permissions.empty()) {
    out["permissions"] = nlohmann::json::array();
    for (const auto& p : item.permissions) out["permissions"].push_back(permission_record(p));
  }
  return out;
}

nlohmann::json permission_record(const DrivePermission& permission) {
  nlohmann::json out = {{"kind", "drive#permission"},
                        {"id", permission.id},
                        {"type", permission.type},
                        {"role", permission.role}};
  if (permission.email_address) out["emailAddress"] = *permission.email_address;
  return out;
}

nlohmann::json shared_drive_record(const SharedDrive& drive) {
  nlohmann::json out = {{"kind", "drive#drive"}, {"id", drive.id}, {"name", drive.name}};
  if (drive.created_time) out["createdTime"] = *drive.created_time;
  return out;
}

Reply selected(const Call& call, int status, const nlohmann::json& full, const std::string& default_fields) {
  return selected(call.param("fields"), status, full, default_fields);
}

Reply selected(const std::string& fields, int status, const nlohmann::json& full,
               const std::string& default_fields) {
  // An empty `fields` counts as none, so `fields=` with no value gets the default selection.
  const std::string& text = fields.empty() ? default_fields : fields;
  const auto selection = FieldSelection::parse(text);
  if (!selection) return google_error(400, "Invalid field selection " + text, "invalidParameter", "");
  return Reply::json(status, selection->apply(full));
}

Reply file_not_found(const std::string& id) {
  return google_error(404, "File not found: " + id + ".", "notFound", "");
}

Reply invalid_value(const std::string& message) {
  return google_error(400, message, "invalid", "");
}

Reply no_content() {
  return Reply::text(204, "", "");
}

std::variant<PageWindow, Reply> page_window(const Call& call, std::size_t default_size, std::size_t max_size,
                                            std::size_t cap) {
  // Starts at offset 0 with the default size; each parameter that is present overrides its part.
  PageWindow window{0, default_size};
  if (call.has_param("pageSize")) {
    const std::string text = call.param("pageSize");
    const auto size = parse_count(text);
    // Zero and sizes above max_size are refused, not clamped: pageSize=1001 with max_size 1000 is
    // a 400.
    if (!size || *size < 1 || *size > max_size) {
      return invalid_value("Invalid value '" + text + "'. Values must be within the range: [1, " +
                           std::to_string(max_size) + "]");
    }
    window.size = *size;
  }
  // The cap is applied after validation and to the default too, so pageSize=500 with a cap of 50
  // gives pages of 50 and no error.
  window.size = std::min(window.size, cap);
  if (call.has_param("pageToken")) {
    const std::string token = call.param("pageToken");
    const std::string prefix = kTokenPrefix;
    // rfind(prefix, 0) is a starts-with test. The remainder must parse as a count, so "offset-"
    // alone or "offset-x" is refused.
    const auto offset = token.rfind(prefix, 0) == 0 ? parse_count(token.substr(prefix.size())) : std::nullopt;
    if (!offset) return invalid_value("Invalid Value");
    window.offset = *offset;
  }
  return window;
}

void fill_page(nlohmann::json& answer, const std::string& key, const nlohmann::json& records,
               const PageWindow& window) {
  // Both bounds are clamped to the list size. With 250 records, offset 200 and size 100, begin is
  // 200 and end is 250, and no token follows. An offset past the end gives an empty page.
  const std::size_t begin = std::min(window.offset, records.size());
  const std::size_t end = std::min(records.size(), begin + window.size);
  answer[key] = nlohmann::json::array();
  for (std::size_t i = begin; i < end; ++i) answer[key].push_back(records[i]);
  // The token holds end, the index of the first record not sent. For 250 records read from offset
  // 0 in pages of 100, the token is "offset-100".
  if (end < records.size()) answer["nextPageToken"] = kTokenPrefix + std::to_string(end);
}

}  // namespace zephlane::fakes
