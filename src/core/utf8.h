// UTF-8 checks for bytes that come from outside (environment values, file names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace zephlane {

// Well-formed UTF-8 only: no overlong forms, surrogates or code points past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8 text; each byte that starts no valid sequence becomes U+FFFD. One per byte,
// not one per maximal subpart: Drive folders made by earlier uploads and syncs carry names
// made this way, and a later sync finds them by name.
std::string utf8_lossy(std::string_view bytes);
// The code point that starts at byte `i` and its length in bytes; a byte that starts no valid
// sequence reads as U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view bytes, std::size_t i);
// Whether a code point has the Unicode White_Space property.
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end (inside stays); bytes that are not valid
// UTF-8 are never white space.
std::string trim_unicode_space(std::string_view text);

// A-Z to a-z, every other byte as it is (no locale: host names and schemes compare this way).
std::string ascii_lower(std::string_view text);

}  // namespace zephlane
