#include "auth/text_trim.h"

#include <glib.h>

namespace zephlane::auth {
namespace {

// The code point starting at `pos` and its byte length; a byte that starts no valid sequence
// counts as itself (never white space).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
  const gchar* p = text.data() + pos;
  gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(text.size() - pos));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {0xFFFD, 1};
  return {c, static_cast<std::size_t>(g_utf8_next_char(p) - p)};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, len] = decode_at(text, begin);
    if (!is_unicode_white_space(c)) break;
    begin += len;
  }
  // Scan forward so multi-byte sequences are never split; remember the end of the last non-space.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    auto [c, len] = decode_at(text, pos);
    pos += len;
    if (!is_unicode_white_space(c)) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace zephlane::auth
