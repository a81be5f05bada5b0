/*
 * Decides whether GPU rendering is possible: a variable value that forces software GL rules it
 * out; otherwise any renderD* node in the directory that the process may read and write allows it.
 */
#include "shell/render_policy.h"

#include <unistd.h>

#include <string_view>
#include <system_error>

namespace zephlane::shell {

bool gpu_rendering_available(const std::filesystem::path& dri_dir, const char* libgl_always_software) {
  if (libgl_always_software) {
    // Mesa reads these as off and any other value as on.
    std::string_view value = libgl_always_software;
    bool off =
        value.empty() || value == "0" || value == "n" || value == "no" || value == "f" || value == "false";
    if (!off) return false;
  }
  std::error_code ec;
  // A missing or unreadable directory sets ec and iterates nothing, so the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator(dri_dir, ec)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    if (access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace zephlane::shell
