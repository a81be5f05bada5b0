// Update packages are installed only with a good minisign signature by our key. Keys and
// signatures are made here by the real minisign tool, then altered the ways an attacker or a
// broken download would alter them.
#include "update/minisign.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/error.h"
#include "support/signed_release.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

// Each of these is compared whole against AppError::payload() in expect_refused, so it must match
// the verifier's wording character for character. Each refusing case below names one of them.
constexpr const char* kBadKey = "Khóa công khai cập nhật không hợp lệ";
constexpr const char* kBadFormat = "Chữ ký gói cập nhật không đúng định dạng";
constexpr const char* kOtherKey = "Gói cập nhật được ký bằng khóa khác";
constexpr const char* kBadSignature = "Chữ ký gói cập nhật không hợp lệ";
constexpr const char* kBadTrustedComment = "Chú thích tin cậy của gói cập nhật không hợp lệ";
constexpr const char* kTooLargeForLegacy = "Gói cập nhật quá lớn để kiểm tra chữ ký kiểu cũ";

// Wraps a path in single quotes for the shell commands built below, so spaces in temporary paths
// survive. It assumes the path holds no single quote.
std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Stdin comes from /dev/null so minisign cannot wait on a prompt, and all output is dropped.
// std::system answers the raw wait status, which is 0 only for a normal exit with status 0, so
// only that counts as success.
bool run(const std::string& command) {
  return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

// Splits on '\n' only, so a '\r' before it stays at the end of its line. A text without a final
// line break still gives its last line, and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Adds eol after every line, the last included. Splitting and joining therefore adds a final break
// where one was missing, and with "\r\n" it turns every ending into CRLF.
std::string join_lines(const std::vector<std::string>& lines, std::string_view eol = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + std::string(eol);
  return text;
}

// Rewrites the decoded bytes of one base64 line of a minisign file.
std::string with_line_bytes(const std::string& file, std::size_t line,
                            const std::function<void(std::string&)>& change) {
  // The line index is zero-based, and lines.at throws for a line the file lacks. That line must be
  // base64 (the signature at index 1 or the global signature at index 3). It is re-encoded after
  // the change, so only its decoded bytes differ.
  auto lines = split_lines(file);
  std::string bytes = testing::decode_base64(lines.at(line));
  change(bytes);
  lines.at(line) = base64_encode(bytes);
  return join_lines(lines);
}

// Replaces a whole zero-based line with plain text; used for the trusted comment, which is not
// base64.
std::string with_line(const std::string& file, std::size_t line, const std::string& text) {
  auto lines = split_lines(file);
  lines.at(line) = text;
  return join_lines(lines);
}

// Passes only when call throws an AppError of kind InvalidInput whose payload equals text. A call
// that returns is a recorded failure, and exceptions of other types escape to gtest. The `what`
// argument labels every message with the case name.
void expect_refused(const std::function<void()>& call, const char* text, const std::string& what) {
  try {
    call();
    ADD_FAILURE() << what << ": accepted, expected \"" << text << "\"";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput) << what << ": " << e.debug();
    EXPECT_EQ(e.payload(), text) << what;
  }
}

// Public members: the case table's functions use them.
class MinisignTest : public ::testing::Test {
 public:
  // Skips every test of the fixture when minisign is not on the PATH. Otherwise it makes two key
  // pairs, ours and other, in the temporary folder; -W leaves the secret keys without a password,
  // so signing never prompts.
  void SetUp() override {
    if (!run("command -v minisign")) GTEST_SKIP() << "minisign is not installed";
    for (const char* name : {"ours", "other"}) {
      ASSERT_TRUE(run("minisign -G -W -p " + quoted(dir_.path() / (std::string(name) + ".pub")) + " -s " +
                      quoted(dir_.path() / (std::string(name) + ".key"))));
    }
    // The whole .pub file, untrusted comment line included, base64-encoded as a manifest would
    // carry it.
    our_key_text_ = base64_encode(testing::read_bytes(dir_.path() / "ours.pub"));
  }

  // A fresh package signed by `signer` in the chosen form; answers the .minisig file's text.
  std::string sign(const fs::path& package, const std::string& signer, bool legacy,
                   const std::string& trusted_comment = "zephlane 0.3.0 linux-x86_64") {
    // -x writes the signature beside the package as <package>.minisig, replacing any earlier one;
    // -l asks for the legacy form, otherwise it is prehashed. The trusted comment is put inside
    // single quotes, so it must hold none.
    const fs::path sig = package.string() + ".minisig";
    EXPECT_TRUE(run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
                    quoted(dir_.path() / (signer + ".key")) + " -x " + quoted(sig) + " -t '" +
                    trusted_comment + "' -m " + quoted(package)));
    // Answers the raw .minisig text, not base64: untrusted comment, signature, trusted comment and
    // global signature, one per line.
    return testing::read_bytes(sig);
  }

  fs::path make_package(const std::string& name) {
    const fs::path package = dir_.path() / name;
    std::string bytes;
    // Contents repeat identically on every call; only the name differs. For example, byte 2 is 262
    // % 251 = 11.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 131 % 251));
    testing::write_bytes(package, bytes);
    return package;
  }

  // Parsed afresh from our_key_text_ on each call.
  MinisignPublicKey our_key() { return parse_minisign_public_key(our_key_text_); }

  testing::TempDir dir_;
  std::string our_key_text_;
};

TEST_F(MinisignTest, AcceptsGoodSignaturesAndRefusesAlteredOnesWithTheirReason) {
  // Each row gets a fresh package signed by its signer and form. Its alter function builds the
  // text to verify, and the row either verifies (refusal null) or must be refused with that
  // payload.
  struct Case {
    const char* name;
    bool legacy;
    const char* signer;
    // Answers the base64 text the manifest would carry; may alter the package on disk.
    std::function<std::string(MinisignTest&, const std::string& minisig, const fs::path& package)> alter;
    const char* refusal;  // nullptr: verifies
  };
  const auto as_is = [](MinisignTest&, const std::string& minisig, const fs::path&) {
    return base64_encode(minisig);
  };
  // Offset 30 of the decoded signature line skips the two algorithm bytes and the eight key-id
  // bytes, landing 20 bytes into the Ed25519 signature. The format stays valid, so only the
  // signature check can refuse it.
  const auto flip_signature_byte = [](MinisignTest&, const std::string& minisig, const fs::path&) {
    return base64_encode(with_line_bytes(minisig, 1, [](std::string& b) { b[2 + 8 + 20] ^= 0x01; }));
  };
  // Runs after signing, so the .minisig is intact and only the content check can fail. It flips
  // bit 0x40 of byte 150000 of the 300000.
  const auto flip_package_byte = [](MinisignTest&, const std::string& minisig, const fs::path& package) {
    std::string bytes = testing::read_bytes(package);
    bytes[bytes.size() / 2] ^= 0x40;
    testing::write_bytes(package, bytes);
    return base64_encode(minisig);
  };
  const Case cases[] = {
      {"prehashed", false, "ours", as_is, nullptr},
      {"legacy", true, "ours", as_is, nullptr},
      {"prehashed, CRLF lines", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // Every line of the signature file then ends in "\r\n".
         return base64_encode(join_lines(split_lines(minisig), "\r\n"));
       },
       nullptr},
      {"legacy, no final line break, base64 text ending in a line break", true, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // Drops the .minisig's own final newline inside the base64 and appends one outside it, so
         // both layers end unusually.
         return base64_encode(minisig.substr(0, minisig.size() - 1)) + "\n";
       },
       nullptr},
      {"prehashed, byte of the package flipped", false, "ours", flip_package_byte, kBadSignature},
      {"legacy, byte of the package flipped", true, "ours", flip_package_byte, kBadSignature},
      {"prehashed, package one byte longer", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path& package) {
         // Append mode adds one zero byte, so the package grows to 300001 bytes while the
         // signature still covers the first 300000.
         std::ofstream(package, std::ios::binary | std::ios::app) << '\0';
         return base64_encode(minisig);
       },
       kBadSignature},
      {"prehashed, byte of the signature flipped", false, "ours", flip_signature_byte, kBadSignature},
      {"legacy, byte of the signature flipped", true, "ours", flip_signature_byte, kBadSignature},
      {"legacy signature relabelled as prehashed", true, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // Byte 1 is the second algorithm byte. The format stays well formed, so this must be
         // caught by the signature check, not the parser.
         return base64_encode(with_line_bytes(minisig, 1, [](std::string& b) { b[1] = 'D'; }));
       },
       kBadSignature},
      {"signed by another key", false, "other", as_is, kOtherKey},
      // The key id is compared before the package is opened.
      {"signed by another key, package gone", true, "other",
       [](MinisignTest&, const std::string& minisig, const fs::path& package) {
         // A missing package is otherwise an Io error (see MissingPackageIsAnIoError), so getting
         // kOtherKey here shows the id was checked first.
         fs::remove(package);
         return base64_encode(minisig);
       },
       kOtherKey},
      {"another key's signature under our key id", false, "other",
       [](MinisignTest& t, const std::string& minisig, const fs::path&) {
         // The .pub file's second line decodes to two algorithm bytes, then the eight-byte key id.
         // Writing our id over the other key's id passes the id check, leaving the Ed25519 check
         // to refuse it.
         const std::string our_id =
             testing::decode_base64(split_lines(testing::read_bytes(t.dir_.path() / "ours.pub")).at(1))
                 .substr(2, 8);
         return base64_encode(with_line_bytes(minisig, 1, [&](std::string& b) { b.replace(2, 8, our_id); }));
       },
       kBadSignature},
      {"trusted comment altered", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // The global signature still covers the original comment, so only the trusted-comment
         // check can notice.
         return base64_encode(with_line(minisig, 2, "trusted comment: zephlane 9.9.9 linux-x86_64"));
       },
       kBadTrustedComment},
      {"global signature byte flipped", true, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // The sixth byte of the global signature; the high bit flipped keeps its length and
         // encoding valid.
         return base64_encode(with_line_bytes(minisig, 3, [](std::string& b) { b[5] ^= 0x80; }));
       },
       kBadTrustedComment},
      // A comment with its own good global signature, but made for another signature of ours.
      {"trusted comment taken from another signature", false, "ours",
       [](MinisignTest& t, const std::string& minisig, const fs::path&) {
         // Different bytes: Ed25519 is deterministic, the same file would give the same signature.
         const fs::path donor = t.dir_.path() / "donor.bin";
         testing::write_bytes(donor, "another release");
         // Signing the donor writes donor.bin.minisig into the same folder.
         const auto donor_lines = split_lines(t.sign(donor, "ours", false, "zephlane 0.1.0 linux-x86_64"));
         auto lines = split_lines(minisig);
         // The trusted comment and its global signature are moved as a pair. They agree with each
         // other, but not with this file's signature line.
         lines.at(2) = donor_lines.at(2);
         lines.at(3) = donor_lines.at(3);
         return base64_encode(join_lines(lines));
       },
       kBadTrustedComment},
      {"not base64", false, "ours", [](MinisignTest&, const std::string&, const fs::path&) { return "ab$d"; },
       kBadFormat},
      {"empty", false, "ours", [](MinisignTest&, const std::string&, const fs::path&) { return ""; },
       kBadFormat},
      {"the key file instead", false, "ours",
       [](MinisignTest& t, const std::string&, const fs::path&) { return t.our_key_text_; }, kBadFormat},
      {"unknown algorithm", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // Byte 0 becomes 'X', naming no known algorithm, which is a format refusal rather than a
         // signature one.
         return base64_encode(with_line_bytes(minisig, 1, [](std::string& b) { b[0] = 'X'; }));
       },
       kBadFormat},
      {"signature line one byte short", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // Too short by one byte, refused by length before any cryptographic check.
         return base64_encode(with_line_bytes(minisig, 1, [](std::string& b) { b.pop_back(); }));
       },
       kBadFormat},
      {"global signature one byte long", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         return base64_encode(with_line_bytes(minisig, 3, [](std::string& b) { b.push_back('x'); }));
       },
       kBadFormat},
      {"signature line not base64", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         auto lines = split_lines(minisig);
         // Character 7 of the base64 text itself becomes '*', outside the base64 alphabet. The
         // outer encoding is still valid, so only decoding the signature line fails.
         lines.at(1)[7] = '*';
         return base64_encode(join_lines(lines));
       },
       kBadFormat},
      {"trusted comment line missing", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         auto lines = split_lines(minisig);
         // Removes index 2, leaving three lines.
         lines.erase(lines.begin() + 2);
         return base64_encode(join_lines(lines));
       },
       kBadFormat},
      {"trusted comment without its prefix", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // The line must start with "trusted comment: ", and a bare "comment: " prefix is a format
         // error.
         return base64_encode(with_line(minisig, 2, "comment: zephlane 0.3.0 linux-x86_64"));
       },
       kBadFormat},
      {"a fifth line", false, "ours",
       [](MinisignTest&, const std::string& minisig, const fs::path&) {
         // The .minisig already ends in a newline, so "extra" becomes a fifth line.
         return base64_encode(minisig + "extra\n");
       },
       kBadFormat},
  };

  // Parsed once; every case is verified against our key, including those signed by the other one.
  const MinisignPublicKey key = our_key();
  int n = 0;
  for (const Case& c : cases) {
    // A name per case keeps a case that alters or deletes its package, or leaves its .minisig,
    // away from the next one.
    const fs::path package = make_package("package-" + std::to_string(n++) + ".tar.gz");
    const std::string minisig = sign(package, c.signer, c.legacy);
    // Runs after signing, so changes to the package on disk are never covered by the signature;
    // verification reads the package afterwards.
    const std::string text = c.alter(*this, minisig, package);
    if (c.refusal) {
      expect_refused([&] { verify_minisign_file(key, text, package); }, c.refusal, c.name);
    } else {
      EXPECT_NO_THROW(verify_minisign_file(key, text, package)) << c.name;
    }
  }
}

TEST_F(MinisignTest, ReadsTheKeyFileAndRefusesMalformedOnes) {
  const std::string key_file = testing::read_bytes(dir_.path() / "ours.pub");
  // 152 base64 characters decode to at most 114 bytes: the whole .pub file.
  ASSERT_EQ(our_key_text_.size(), 152u);
  const std::string key_line = split_lines(key_file).at(1);
  // Decoded key line: two algorithm bytes, an eight-byte key id from offset 2, then the Ed25519
  // key from offset 10.
  const std::string packed = testing::decode_base64(key_line);

  // The same key however its text is wrapped.
  for (const std::string& text : {our_key_text_, our_key_text_ + "\n", "  " + our_key_text_ + "\r\n",
                                  base64_encode(join_lines(split_lines(key_file), "\r\n")),
                                  base64_encode(key_file.substr(0, key_file.size() - 1))}) {
    // The wrappings tried are: a trailing newline, spaces and CRLF outside the base64, CRLF inside
    // it, and no final break inside it. Each must give the same id and key.
    const MinisignPublicKey key = parse_minisign_public_key(text);
    EXPECT_EQ(std::string(key.key_id.begin(), key.key_id.end()), packed.substr(2, 8)) << text;
    EXPECT_EQ(std::string(key.ed25519.begin(), key.ed25519.end()), packed.substr(10)) << text;
  }

  // Keeps the id and key but replaces the algorithm bytes with "ED", which the parser must refuse
  // for a public key.
  const std::string other_algorithm = "ED" + packed.substr(2);
  const struct {
    const char* name;
    std::string text;
  } malformed[] = {
      {"empty", ""},
      {"not base64", "untrusted comment: minisign public key"},
      {"the bare key line", key_line},
      {"key line alone in base64", base64_encode(key_line + "\n")},
      {"comment line missing its prefix", base64_encode("comment: x\n" + key_line + "\n")},
      {"another algorithm", base64_encode("untrusted comment: x\n" + base64_encode(other_algorithm) + "\n")},
      {"key one byte short",
       base64_encode("untrusted comment: x\n" + base64_encode(packed.substr(0, packed.size() - 1)) + "\n")},
      {"a third line", base64_encode(key_file + "more\n")},
      {"a signature file", base64_encode(sign(make_package("p.bin"), "ours", false))},
  };
  // Every malformed text must give the same kBadKey payload.
  for (const auto& c : malformed) {
    expect_refused([&] { parse_minisign_public_key(c.text); }, kBadKey, c.name);
  }
}

TEST_F(MinisignTest, LegacyFormRefusesPackagesTooLargeToHold) {
  const fs::path package = make_package("big.tar.gz");
  // Signed in legacy form while the package is still its normal size.
  const std::string minisig = base64_encode(sign(package, "ours", true));
  // Sparse: the size alone must refuse it, nothing a gigabyte large is read.
  fs::resize_file(package, kMinisignLegacyMaxBytes + 1);
  // resize_file extends with zeros to exactly one byte past kMinisignLegacyMaxBytes, the smallest
  // size that must be refused.
  expect_refused([&] { verify_minisign_file(our_key(), minisig, package); }, kTooLargeForLegacy, "legacy");
}

TEST_F(MinisignTest, MissingPackageIsAnIoError) {
  const fs::path package = make_package("gone.tar.gz");
  const std::string minisig = base64_encode(sign(package, "ours", false));
  // Removed after signing. The expected kind is Io, unlike every refusal above, which is
  // InvalidInput.
  fs::remove(package);
  try {
    verify_minisign_file(our_key(), minisig, package);
    ADD_FAILURE() << "accepted a missing package";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Io) << e.debug();
  }
}

}  // namespace
}  // namespace zephlane
