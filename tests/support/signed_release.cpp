#include "support/signed_release.h"

#include <sodium.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/base64.h"
#include "core/json_read.h"

namespace zephlane::testing {
namespace {

// Input comes from /dev/null, so a tool that asks for something meets end of input instead of
// waiting, and its output is dropped. A failing ASSERT returns only from run, so the caller
// carries on after the test is marked failed.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
}

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace

bool minisign_available() {
  return std::system("command -v minisign >/dev/null 2>&1") == 0;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

std::string decode_base64(const std::string& base64) {
  // Decoded bytes never outnumber their base64 text, so a buffer the size of the input is enough;
  // it is then cut to the length sodium reports.
  std::string bytes(base64.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                              base64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(length);
  return bytes;
}

#ifndef ZEPHLANE_PROBE_STAND_IN_BIN
#error "the build names the probe stand-in"
#endif

std::string probe_stand_in(std::string_view behaviour, std::string_view payload) {
  // The program is read once per process, and each call patches its own copy.
  static const std::string program = read_bytes(ZEPHLANE_PROBE_STAND_IN_BIN);
  static constexpr std::string_view kMarker = "ZEPHLANE-PROBE-STAND-IN:";
  static constexpr std::size_t kRoom = 128 - kMarker.size() - 1;  // the stand-in's array, its end kept
  std::string bytes = program;
  const std::size_t at = bytes.find(kMarker);
  EXPECT_NE(at, std::string::npos) << "no behaviour in " << ZEPHLANE_PROBE_STAND_IN_BIN;
  EXPECT_EQ(bytes.find(kMarker, at + 1), std::string::npos) << "two behaviours";
  EXPECT_LE(behaviour.size(), kRoom);
  // An empty result means the program could not be patched; the EXPECTs above have already failed
  // the test.
  if (at == std::string::npos || behaviour.size() > kRoom) return {};
  std::string field(behaviour);
  // Padding with NULs to exactly kRoom makes the replacement swap equal lengths, so no byte of the
  // program moves. For example, "print 0.3.0" fills 11 bytes and NULs fill the rest.
  field.resize(kRoom, '\0');
  bytes.replace(at + kMarker.size(), kRoom, field);
  return bytes + std::string(payload);
}

std::string program_for_this_machine(std::string_view payload) {
  return probe_stand_in("print 0.3.0", payload);
}

std::string gzip_bytes(std::string_view bytes) {
  z_stream z{};
  // A windowBits of 15 + 16 makes zlib wrap the deflate stream in a gzip header and trailer.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ReleaseKey make_release_key(const std::filesystem::path& dir, const std::string& name) {
  ReleaseKey key{dir / (name + ".pub"), dir / (name + ".key")};
  run("minisign -G -W -p " + quoted(key.pub) + " -s " + quoted(key.sec));
  return key;
}

std::string release_public_key(const ReleaseKey& key) {
  return base64_encode(read_bytes(key.pub));
}

std::string sign_release(const std::filesystem::path& dir, const ReleaseKey& key, std::string_view bytes,
                         bool legacy, const std::string& trusted_comment) {
  const std::filesystem::path file = dir / "signed.gz";
  const std::filesystem::path signature_file = dir / "signed.gz.minisig";
  write_bytes(file, bytes);
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(key.sec) + " -m " + quoted(file) +
      " -t '" + trusted_comment + "'");
  std::string signature = read_bytes(signature_file);
  // Both files go, so the folder can take the next signing under the same names.
  std::filesystem::remove(file);
  std::filesystem::remove(signature_file);
  return base64_encode(signature);
}

std::string release_manifest(const std::string& version, const std::string& url, const std::string& signature,
                             const std::string& platform) {
  Json manifest{{"version", version},
                {"notes", "feat: nhanh hơn"},
                {"pub_date", "2026-12-01T08:00:00Z"},
                {"platforms", {{platform, {{"url", url}, {"signature", signature}}}}}};
  return manifest.dump();
}

}  // namespace zephlane::testing
