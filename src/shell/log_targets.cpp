/*
 * Maps GLib log domains and level flags to logger targets and levels.
 */
#include "shell/log_targets.h"

#include <cctype>

namespace zephlane::shell {

std::string log_target_for_domain(std::string_view domain) {
  if (domain.starts_with("WebKit")) return "webkit";
  std::string target;
  for (char c : domain) {
    if (c == '-') {
      // For example "GLib-GIO" becomes "glib::gio".
      target += "::";
    } else {
      target += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return target;
}

log::Level log_level_for_glib(unsigned flags) {
  // The most severe flag set wins.
  if (flags & ((1u << 2) | (1u << 3))) return log::Level::Error;
  if (flags & (1u << 4)) return log::Level::Warn;
  if (flags & ((1u << 5) | (1u << 6))) return log::Level::Info;
  return log::Level::Debug;
}

}  // namespace zephlane::shell
