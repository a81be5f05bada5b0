#include <gtest/gtest.h>

#include "http/client_pool.h"

namespace zephlane::http {
namespace {

const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";

std::string block(const std::vector<std::string>& body) {
  std::string out = kBegin + "\n";
  for (const auto& line : body) out += line + "\n";
  return out + kEnd + "\n";
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct PemCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

const std::string kTwoBlocks = "bundle header\n" + kBegin + "\nAAAA\nBBBB\n" + kEnd + "\nbetween blocks\n" +
                               kBegin + "\nCCCC\n" + kEnd + "\ntrailing text";

TEST(PemScan, FindsCertificateBlocks) {
  const std::vector<PemCase> cases = {
      {"two blocks among other text", kTwoBlocks, {block({"AAAA", "BBBB"}), block({"CCCC"})}},
      {"CRLF reads as LF", crlf(kTwoBlocks), {block({"AAAA", "BBBB"}), block({"CCCC"})}},
      {"end marker on the last line without newline", kBegin + "\nAAAA\n" + kEnd, {block({"AAAA"})}},
      {"unterminated block at end of file is dropped",
       block({"AAAA"}) + kBegin + "\nDDDD\n",
       {block({"AAAA"})}},
      {"begin marker inside a longer line",
       "subject=CN x " + kBegin + " tail\nAAAA\n" + kEnd + "\n",
       {"subject=CN x " + kBegin + " tail\nAAAA\n" + kEnd + "\n"}},
      {"a second begin restarts the block", kBegin + "\nLOST\n" + block({"KEPT"}), {block({"KEPT"})}},
      {"no certificate at all", "just text\n-----BEGIN PRIVATE KEY-----\nKKKK\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan_pem_certificates(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zephlane::http
