// The arguments of the shell's own operations, read from the page's JSON the same way the
// back-end commands read theirs (a wrong type is refused with the argument's name). The GTK
// side performs the operations; reading them needs no GUI.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_read.h"

namespace zephlane::shell {

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
};

enum class ThemeChoice { System, Light, Dark };

// Each throws std::runtime_error (ArgError) with the display text for a bad argument.
DialogOptions read_dialog_options(const Json& args);
std::string read_open_url(const Json& args);  // also refuses addresses outside the opener's scope
ThemeChoice read_theme(const Json& args);
int read_exit_code(const Json& args);  // absent or null: 0

// The dialog's answer: null when cancelled, one path, or (multiple) an array of paths.
Json dialog_result(const DialogOptions& options, const std::optional<std::vector<std::string>>& chosen);

}  // namespace zephlane::shell
