// The characters a local file name must not hold: what a downloaded Drive name has replaced and
// what a name the user types for the local disk is refused for.
#pragma once

namespace zephlane {

// Control characters (U+0000..U+001F, U+007F..U+009F) and " * / : < > ? \ |.
constexpr bool is_forbidden_name_char(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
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
      return false;
  }
}

}  // namespace zephlane
