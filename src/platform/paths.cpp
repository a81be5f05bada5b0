#include "platform/paths.h"

#include "app/utf8.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zephlane::platform {
std::string path_to_text_lossy(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
      *result->pw_dir) {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / kAppIdentifier;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kAppIdentifier;
}

}  // namespace zephlane::platform
