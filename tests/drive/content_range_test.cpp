// Where a ranged answer says its bytes start: the "Content-Range" a download checks against the
// offset it asked for before it keeps any byte.
#include <gtest/gtest.h>

#include "drive/media_requests.h"

namespace zephlane {
namespace {

TEST(ContentRange, StartOfARangedAnswer) {
  const struct {
    std::optional<std::string> value;
    std::optional<std::uint64_t> start;
  } cases[] = {
      {"bytes 0-1048575/5000000", 0},
      {"bytes 1048576-2097151/*", 1048576},
      {"bytes 18446744073709551615-18446744073709551615/*", 18446744073709551615ull},
      {std::nullopt, std::nullopt},
      {"bytes */5000000", std::nullopt},
      {"bytes 12", std::nullopt},
      {"bytes 12/100", std::nullopt},
      {"bytes -5/100", std::nullopt},
      {"bytes  5-9/10", std::nullopt},
      {"bytes=5-9/10", std::nullopt},
      {"Bytes 5-9/10", std::nullopt},
      {"bytes 18446744073709551616-1/2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drive::content_range_start(c.value), c.start) << c.value.value_or("(none)");
  }
}

}  // namespace
}  // namespace zephlane
