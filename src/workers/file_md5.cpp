#include "workers/file_md5.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/error.h"
#include "core/file_reader.h"
#include "core/hex.h"
#include "core/utf8.h"

namespace zephlane {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string file_md5_hex(const std::string& path, std::stop_token stop) {
  FileReader file(path);
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw AppError::io("MD5 unavailable");
  std::vector<char> piece(kReadPiece);
  for (;;) {
    if (stop.stop_requested()) throw AppError::cancelled();
    const std::size_t n = file.read_full(piece);
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), piece.data(), n);
    if (n < piece.size()) break;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return hex_lower({digest, length});
}

bool same_md5(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

}  // namespace zephlane
