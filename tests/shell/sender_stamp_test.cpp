// The sender stamp: only a message that starts with this window's secret counts as the page's own.
#include "shell/sender_stamp.h"

#include <gtest/gtest.h>

namespace zephlane::shell {
namespace {

TEST(SenderStamp, OnlyTheExactStampPassesAndComesOff) {
  const SenderStamp stamp("0b8e7a52-5d7e-4f0e-9a51-3f1d2c4b6a70");
  const std::string message = R"({"cmd":"get_settings","args":{}})";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string_view> answer;
  };
  // Only the full secret followed by a newline passes, and unstamp answers with whatever follows
  // it, which is empty when nothing does. A prefix, another secret or a missing newline all give
  // nullopt.
  const Case cases[] = {
      {"stamped", "0b8e7a52-5d7e-4f0e-9a51-3f1d2c4b6a70\n" + message, message},
      {"stamped, empty message", "0b8e7a52-5d7e-4f0e-9a51-3f1d2c4b6a70\n", ""},
      {"unstamped", message, std::nullopt},
      {"another window's stamp", "11111111-5d7e-4f0e-9a51-3f1d2c4b6a70\n" + message, std::nullopt},
      {"the secret without its newline", "0b8e7a52-5d7e-4f0e-9a51-3f1d2c4b6a70" + message, std::nullopt},
      {"part of the secret", "0b8e7a52\n" + message, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stamp.unstamp(c.text), c.answer);
  }
}

TEST(SenderStamp, EachWindowDrawsItsOwnSecretAndItsScriptCarriesIt) {
  // Two default-built stamps must draw different secrets, and each script embeds its own.
  const SenderStamp a, b;
  const std::string script = a.top_frame_script();
  EXPECT_NE(script, b.top_frame_script());
  // The script's stamp is the one unstamp takes.
  const auto at = script.find("const stamp = '");
  ASSERT_NE(at, std::string::npos);
  // 15 skips the text "const stamp = '", and 36 is the secret's length in the form the first test
  // uses.
  const std::string secret = script.substr(at + 15, 36);
  EXPECT_EQ(a.unstamp(secret + "\n{}"), "{}");
  // The other window's stamp refuses this secret, so acceptance belongs to each instance alone.
  EXPECT_EQ(b.unstamp(secret + "\n{}"), std::nullopt);
}

}  // namespace
}  // namespace zephlane::shell
