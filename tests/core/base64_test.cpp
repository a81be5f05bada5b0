/*
 * Checks base64_encode against fixed input and output pairs: empty input, each amount of padding
 * ("==", "=" or none) and raw high bytes.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xfe\x00", 4), "+//+AA=="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

}  // namespace
}  // namespace zephlane
