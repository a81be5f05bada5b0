// UTF-8 checks for bytes that come from outside (environment values, file names).
#pragma once

#include <string>
#include <string_view>

namespace zephlane {

// Well-formed UTF-8 only: no overlong forms, surrogates or code points past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8 text; each byte that starts no valid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Whether a code point has the Unicode White_Space property.
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end (inside stays); bytes that are not valid
// UTF-8 are never white space.
std::string trim_unicode_space(std::string_view text);

}  // namespace zephlane
