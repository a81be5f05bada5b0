/*
 * Checks whether a "shell:" operation name is granted by looking it up in a plain list, and builds
 * the refusal text when it is not; page_defaults fixes the list the page receives.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace zephlane::shell {

PermissionTable PermissionTable::page_defaults() {
  return PermissionTable({
      "shell:page_ready",
      "shell:dialog_open",
      "shell:open_url",
      "shell:app_version",
      "shell:restart",
      "shell:exit",
      "shell:set_theme",
      "shell:start_dragging",
      "shell:toggle_maximize",
      "shell:updater_check",
      "shell:updater_install",
      "shell:updater_host",
  });
}

bool PermissionTable::allows(std::string_view operation) const {
  // Exact, case-sensitive match found by a linear scan; an empty name is refused unless it was
  // granted.
  return std::find(granted_.begin(), granted_.end(), operation) != granted_.end();
}

std::optional<std::string> PermissionTable::refusal(std::string_view operation) const {
  if (allows(operation)) return std::nullopt;
  return "shell operation `" + std::string(operation) + "` is not allowed";
}

}  // namespace zephlane::shell
