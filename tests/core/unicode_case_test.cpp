// Lower-casing without a locale: the full mapping, context rules over the whole text.
#include "core/unicode_case.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

TEST(UnicodeLowercase, FullMappingOverTheWholeTextWithoutLocale) {
  const std::pair<std::string, std::string> cases[] = {
      {"README.TXT", "readme.txt"},
      {"Apple", "apple"},
      {"ĐÀ NẴNG", "đà nẵng"},
      {"ΟΔΟΣ", "οδος"},          // a capital sigma ending a word becomes the final sigma
      {"ΟΔΟΣ ΣΑ", "οδος σα"},    // inside the text too, when a word ends there
      {"ΟΔΟΣ.TXT", "οδοσ.txt"},  // a full stop and then a letter: the word goes on
      {"Σ", "σ"},                // no letter before it: not a word ending
      {"İ", "i\u0307"},          // one letter becomes two
      {"ẞ", "ß"},
      {"ǅ", "ǆ"},
      {"a\xff", "a\uFFFD"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unicode_lowercase(in), out) << in;
}

}  // namespace
}  // namespace zephlane
