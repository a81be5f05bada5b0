// Which releases count as newer: the updater installs only a higher version.
#include "update/semantic_version.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

// Parses the text, records a test failure if it is not a version, and still returns a default
// SemanticVersion so the comparisons that follow run rather than crash.
SemanticVersion v(const char* text) {
  auto parsed = SemanticVersion::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersionTest, OrdersAsSemanticVersioningDoes) {
  // Each is older than the next.
  const char* ascending[] = {"0.2.0",      "0.2.1-alpha",  "0.2.1-alpha.1", "0.2.1-alpha.beta",
                             "0.2.1-beta", "0.2.1-beta.2", "0.2.1-beta.11", "0.2.1-rc.1",
                             "0.2.1",      "0.2.10",       "0.10.0",        "1.0.0"};
  // Checking each neighbouring pair in both directions covers the ordering: numeric parts compare
  // as numbers (0.2.10 after 0.2.1), a pre-release is below its release, numeric identifiers sort
  // below alphanumeric ones, and beta.2 comes before beta.11.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
  // Build metadata and a tag's "v" do not make a release newer.
  EXPECT_EQ(v("0.2.1+build.7"), v("0.2.1"));
  EXPECT_EQ(v("v0.2.1"), v("0.2.1"));
  // The largest 64-bit value is accepted as a component; one more overflows and is refused in the
  // test below.
  EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615ULL);
}

TEST(SemanticVersionTest, WritesTheVersionWithoutATagsV) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"v0.3.0", "0.3.0"}, {"0.3.0", "0.3.0"}, {"v1.20.3-rc.1.x-y+build.07", "1.20.3-rc.1.x-y+build.07"}};
  // to_string keeps pre-release and build metadata as written, even the leading zero of "07" in
  // build metadata, and drops only a tag's leading "v".
  for (const auto& c : cases) EXPECT_EQ(v(c.text).to_string(), c.written) << c.text;
}

TEST(SemanticVersionTest, RefusesWhatIsNotAVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+",
        "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3", "1.2.x", "vv1.2.3", "18446744073709551616.0.0"}) {
    // Refused are too few or too many parts, leading zeros in numbers or numeric pre-release
    // identifiers, empty identifiers, underscores, surrounding spaces, a sign, a doubled "v" and a
    // value past 64 bits.
    EXPECT_FALSE(SemanticVersion::parse(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace zephlane
