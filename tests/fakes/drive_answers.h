// How the Drive routes shape their answers: resource records, partial responses, pages and the
// errors they share. Internal to the fake.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "fakes/router.h"

namespace zephlane::fakes {

inline constexpr const char* kFolderType = "application/vnd.google-apps.folder";
// What a file answer holds when the call names no `fields` (files.get, create and uploads).
inline constexpr const char* kFileDefaultFields = "kind,id,name,mimeType";

// Every field the fake knows of each resource; optional values only when set.
nlohmann::json file_record(const DriveItem& item);
nlohmann::json permission_record(const DrivePermission& permission);
nlohmann::json shared_drive_record(const SharedDrive& drive);

// `full` cut to the call's `fields`, or to `default_fields` when it names none; 400 when the
// selector is malformed.
Reply selected(const Call& call, int status, const nlohmann::json& full, const std::string& default_fields);
// The same for a selector that did not come with the call (`fields` "" names none).
Reply selected(const std::string& fields, int status, const nlohmann::json& full,
               const std::string& default_fields);

Reply file_not_found(const std::string& id);
Reply invalid_value(const std::string& message);
Reply no_content();

// Which slice of a list a call asks for: pageSize in [1, max_size] (default_size when absent),
// held to `cap`, from the offset its pageToken names.
struct PageWindow {
  std::size_t offset;
  std::size_t size;
};
std::variant<PageWindow, Reply> page_window(const Call& call, std::size_t default_size, std::size_t max_size,
                                            std::size_t cap);
// Puts the window's part of `records` under `key` of `answer`, with a nextPageToken when more follow.
void fill_page(nlohmann::json& answer, const std::string& key, const nlohmann::json& records,
               const PageWindow& window);

}  // namespace zephlane::fakes
