#include "core/unicode_case.h"

#include <unicode/ustring.h>

#include <algorithm>

#include "core/utf8.h"

namespace zephlane {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Runs an ICU conversion into `out`, growing it once when ICU reports the size it needs.
template <typename Unit, typename Fn>
void convert(std::basic_string<Unit>& out, Fn&& fn) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  }
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  // Below U+0080 the full mapping is A-Z to a-z and nothing else, and no context rule applies.
  if (is_ascii(text)) return ascii_lower(text);
  const std::string valid = utf8_lossy(text);
  std::u16string wide(valid.size() + 1, u'\0');
  convert(wide, [&](char16_t* dest, int32_t cap, UErrorCode* status) {
    int32_t length = 0;
    u_strFromUTF8(dest, cap, &length, valid.data(), static_cast<int32_t>(valid.size()), status);
    return length;
  });
  // The root locale: no Turkish or Lithuanian rules, but the final sigma context applies.
  std::u16string lower(wide.size() + 8, u'\0');
  convert(lower, [&](char16_t* dest, int32_t cap, UErrorCode* status) {
    return u_strToLower(dest, cap, wide.data(), static_cast<int32_t>(wide.size()), "", status);
  });
  std::string out(lower.size() * 3 + 1, '\0');
  convert(out, [&](char* dest, int32_t cap, UErrorCode* status) {
    int32_t length = 0;
    u_strToUTF8(dest, cap, &length, lower.data(), static_cast<int32_t>(lower.size()), status);
    return length;
  });
  return out;
}

}  // namespace zephlane
