/*
 * Turns the JSON arguments of the shell's own commands into typed values, and builds the JSON
 * answer of a file dialog. Each reader wraps the arguments in a CommandArgs named after the
 * command it serves. Optional dialog flags default to false when absent. A bad theme, exit code or
 * refused address throws.
 */
#include "shell/shell_ops.h"

#include <limits>

#include "commands/dispatcher.h"
#include "shell/origin.h"

namespace zephlane::shell {

DialogOptions read_dialog_options(const Json& args) {
  CommandArgs a("shell:dialog_open", args);
  DialogOptions o;
  o.directory = a.optional_boolean("directory").value_or(false);
  o.multiple = a.optional_boolean("multiple").value_or(false);
  o.title = a.optional_text("title");
  o.default_path = a.optional_text("defaultPath");
  return o;
}

std::string read_open_url(const Json& args) {
  std::string url = CommandArgs("shell:open_url", args).text("url");
  // The opener check happens here, so a caller only ever receives an address that opener_allows
  // accepted.
  if (!opener_allows(url)) throw std::runtime_error("not allowed to open url " + url);
  return url;
}

ThemeChoice read_theme(const Json& args) {
  auto theme = CommandArgs("shell:set_theme", args).optional_text("theme");
  // An absent theme means following the system.
  if (!theme) return ThemeChoice::System;
  if (*theme == "light") return ThemeChoice::Light;
  if (*theme == "dark") return ThemeChoice::Dark;
  throw ArgError("theme", "shell:set_theme", "unknown variant `" + *theme + "`, expected `light` or `dark`");
}

int read_exit_code(const Json& args) {
  auto it = args.find("code");
  if (it == args.end() || it->is_null()) return 0;
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    // Only integers that fit an int pass: 2147483648 or 3.5 falls through to the error.
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
      return static_cast<int>(v);
  }
  throw ArgError("code", "shell:exit", "invalid type: " + json::describe(*it) + ", expected i32");
}

Json dialog_result(const DialogOptions& options, const std::optional<std::vector<std::string>>& chosen) {
  // An empty selection is answered like a cancel, with null.
  if (!chosen || chosen->empty()) return nullptr;
  // With multiple set, even a single path comes back as a one-element array.
  if (options.multiple) return Json(*chosen);
  return Json(chosen->front());
}

}  // namespace zephlane::shell
