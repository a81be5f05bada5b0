// The shell operations the page may call. Messages whose name starts with "shell:" are
// handled by the shell itself, and only the names granted here run; every other "shell:"
// name is refused before any work is done. Back-end command names never consult this table:
// they all go to the dispatcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlane::shell {

inline constexpr std::string_view kShellPrefix = "shell:";

class PermissionTable {
 public:
  explicit PermissionTable(std::vector<std::string> granted) : granted_(std::move(granted)) {}

  // What the page is granted: events, the open dialog, the opener, the version, restart and
  // exit, the window theme, window dragging and toggling maximised.
  static PermissionTable page_defaults();

  bool allows(std::string_view operation) const;
  // Nothing when allowed, else the refusal text.
  std::optional<std::string> refusal(std::string_view operation) const;

 private:
  std::vector<std::string> granted_;
};

}  // namespace zephlane::shell
