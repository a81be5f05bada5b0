/*
 * Refuses a name by its whole form, then walks it one decoded character at a time, stopping at the
 * first forbidden one.
 */
#include "local/file_names.h"

#include "core/name_chars.h"
#include "core/utf8.h"

namespace zephlane {

bool is_invalid_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.ends_with('.')) return true;
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = decode_utf8_at(name, i);
    if (is_forbidden_name_char(c)) return true;
    i += length;
  }
  return false;
}

}  // namespace zephlane
