/*
 * Finds the app's data folder from XDG_DATA_HOME or the home folder, turns paths into UTF-8 text,
 * and rejects path text that holds a NUL byte.
 */
#include "platform/paths.h"

#include <cstdlib>

#include "core/error.h"
#include "core/home_dir.h"
#include "core/utf8.h"

namespace zephlane::platform {

void require_no_nul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    throw AppError::io("file name contained an unexpected NUL byte");
}

std::string path_to_text_lossy(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::optional<std::filesystem::path> app_data_dir() {
  // Only a non-empty, absolute XDG_DATA_HOME counts; "data" or "" falls back to ~/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / kAppIdentifier;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kAppIdentifier;
}

}  // namespace zephlane::platform
