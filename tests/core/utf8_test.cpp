#include "core/utf8.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

TEST(Utf8Test, TrimRemovesUnicodeSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\f x \u00a0\u3000", "x"},
      {"\u2003Đà Nẵng\u2028", "Đà Nẵng"},
      {"   ", ""},
      // A lone 0x85 byte is not U+0085 (NEL): invalid bytes are never space and stay.
      {"\x85"
       "a\x85",
       "\x85"
       "a\x85"},
      {" \xC2\x85 a \xC2\x85", "a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out) << in;
}

TEST(Utf8Test, LossyReplacesEachInvalidByte) {
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE0\x80\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_TRUE(is_valid_utf8("Zephlane — Sẵn sàng"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
}

}  // namespace
}  // namespace zephlane
