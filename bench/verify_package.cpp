// Update-verify benchmark: one minisign check of a package through verify_minisign_file, as the
// updater runs it. The key file holds the configuration's base64 text of the public-key file;
// the signature is the .minisig file itself, base64-encoded here as the manifest would carry it.
// Exits 0 when the package verifies, 1 with the refusal's display text otherwise;
// bench/update_verify.py times it beside `minisign -V`.
//
//   build-*/bench/verify_package --key KEY_BASE64_FILE --sig PACKAGE.minisig PACKAGE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/base64.h"
#include "core/error.h"
#include "update/minisign.h"

namespace {

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* key_path = nullptr;
  const char* sig_path = nullptr;
  const char* package = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      key_path = argv[++i];
    } else if (arg == "--sig" && i + 1 < argc) {
      sig_path = argv[++i];
    } else if (!package && !arg.starts_with("--")) {
      package = argv[i];
    } else {
      package = nullptr;
      break;
    }
  }
  if (!key_path || !sig_path || !package) {
    std::fprintf(stderr, "usage: %s --key KEY_BASE64_FILE --sig MINISIG_FILE PACKAGE\n", argv[0]);
    return 2;
  }
  std::string key_text;
  std::string minisig;
  if (!read_file(key_path, key_text) || !read_file(sig_path, minisig)) {
    std::fprintf(stderr, "cannot read the key or the signature file\n");
    return 2;
  }
  try {
    const zephlane::MinisignPublicKey key = zephlane::parse_minisign_public_key(key_text);
    zephlane::verify_minisign_file(key, zephlane::base64_encode(minisig), package);
  } catch (const zephlane::AppError& e) {
    std::fprintf(stderr, "%s\n", e.display().c_str());
    return 1;
  }
  return 0;
}
