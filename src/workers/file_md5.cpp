/*
 * Computes MD5 through OpenSSL's EVP interface. Md5Digest owns one EVP context, which is set up in
 * the constructor, fed any number of spans by update() and finalised by hex(). file_md5_hex
 * streams a file through it in 1 MiB pieces.
 */
#include "workers/file_md5.h"

#include <openssl/evp.h>

#include <vector>

#include "core/error.h"
#include "core/file_reader.h"
#include "core/hex.h"
#include "core/utf8.h"

namespace zephlane {
namespace {

constexpr std::size_t kMd5ReadPiece = 1 << 20;

}  // namespace

struct Md5Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Md5Digest::Md5Digest() : context_(std::make_unique<Context>()) {
  // A null context from EVP_MD_CTX_new throws here too, so update and hex can assume a ready
  // context.
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr) != 1) {
    throw AppError::io("MD5 unavailable");
  }
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::update(std::span<const char> bytes) {
  EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

std::string Md5Digest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, digest, &length);
  return hex_lower({digest, length});
}

std::string file_md5_hex(const std::string& path, std::stop_token stop) {
  FileReader file(path);
  Md5Digest digest;
  std::vector<char> piece(kMd5ReadPiece);
  for (;;) {
    if (stop.stop_requested()) throw AppError::cancelled();
    const std::size_t n = file.read_full(piece);
    if (n == 0) break;
    digest.update({piece.data(), n});
    // A short read means the file has ended, so a file whose size is a whole number of MiB ends on
    // one empty read.
    if (n < piece.size()) break;
  }
  return digest.hex();
}

bool same_md5(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

}  // namespace zephlane
