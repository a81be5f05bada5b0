/*
 * Validates, decodes and repairs UTF-8 that comes from outside. utf8_sequence_length is the one
 * rule of well-formedness shared by is_valid_utf8, utf8_lossy and decode_at, so all three agree on
 * what is invalid. decode_at reads each bad byte as U+FFFD of length 1, which lets
 * trim_unicode_space step through any input. ascii_lower stands apart and changes only A-Z.
 */
#include "core/utf8.h"

#include <utility>

namespace zephlane {
namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len;
  // lo and hi narrow the second byte: after E0 it must be A0 or above (no overlong forms), after
  // ED at most 9F (no surrogates), after F0 at least 90, and after F4 at most 8F (nothing past
  // U+10FFFF). C0, C1 and F5..FF start nothing, so ED A0 80 gives 0.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and this check comes before any byte
  // past the end is read.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

// The code point starting at `i`, with its length; an invalid byte is itself, length 1, and
// never a space.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  std::size_t len = utf8_sequence_length(s, i);
  if (len == 0) return {0xFFFD, 1};
  auto b = static_cast<unsigned char>(s[i]);
  // E2 82 AC: the lead gives 0x02, then (0x02<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, len};
}

}  // namespace

std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view bytes, std::size_t i) {
  return decode_at(bytes, i);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, len] = decode_at(text, begin);
    if (!is_unicode_space(c)) break;
    begin += len;
  }
  // When the text is all space, end stays at begin and the result is empty.
  std::size_t end = begin;  // one past the last code point that is not a space
  for (std::size_t pos = begin; pos < text.size();) {
    auto [c, len] = decode_at(text, pos);
    pos += len;
    if (!is_unicode_space(c)) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) {
      // One U+FFFD for each bad byte, so a cut-off E2 82 becomes two.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zephlane
