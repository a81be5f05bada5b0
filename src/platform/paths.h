// Where the application keeps its files, and the user's folders, on Linux.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephlane::platform {

inline constexpr const char* kAppIdentifier = "com.zephlane.desktop";
// Inside the data folder: one folder per zip job holding its archive until the upload ends.
inline constexpr const char* kTempArchivesDir = "temp_archives";

// $XDG_DATA_HOME/com.zephlane.desktop (default ~/.local/share/...); none without a home.
std::optional<std::filesystem::path> app_data_dir();
// The path as UTF-8 text; byte sequences that are not UTF-8 become U+FFFD.
std::string path_to_text_lossy(const std::filesystem::path& path);

// Paths from the page reach the system as NUL-terminated text, where a NUL byte inside would
// silently name a shorter path. Throws AppError Io "file name contained an unexpected NUL byte".
void require_no_nul(std::string_view path);

}  // namespace zephlane::platform
