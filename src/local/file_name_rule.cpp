/*
 * Refuses an empty name, "." and "..", a trailing dot, C0 and C1 control characters, DEL, and nine
 * reserved punctuation characters; every other code point passes.
 */
#include "local/file_name_rule.h"

#include "core/utf8.h"

namespace zephlane {

bool is_invalid_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.') return true;
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = decode_utf8_at(name, i);
    i += length;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
      case U'"':
      case U'*':
      case U'/':
      case U':':
      case U'<':
      case U'>':
      case U'?':
      case U'\\':
      case U'|':
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace zephlane
