/*
 * Computes a file's MD5 as lower-case hex by reading it in 1 MiB pieces through OpenSSL's digest
 * interface, checking the stop token before each read, and compares two hex digests without regard
 * to case. The descriptor and the digest context are held by owners that release them on scope
 * exit, so every throw below frees both.
 */
#include "engine/file_md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "app/error.h"
#include "app/utf8.h"

namespace zephlane {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string file_md5_hex(const std::string& path, std::stop_token stop) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw AppError::io_errno(errno);
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw AppError::io("MD5 unavailable");
  std::vector<char> piece(kReadPiece);
  for (;;) {
    // Checked before each read, so a cancelled hash stops after at most one more 1 MiB piece.
    if (stop.stop_requested()) throw AppError::cancelled();
    const ssize_t n = ::read(file.get(), piece.data(), piece.size());
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported as an error.
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), piece.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: the byte 0xa5 becomes "a5".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

// Equal when the texts differ only in ASCII letter case, so "AB12" matches "ab12".
bool same_md5(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

}  // namespace zephlane
