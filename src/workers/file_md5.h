// The MD5 of a file's content as Drive reports it: 32 lower-case hexadecimal digits. Read in
// pieces of at most 1 MiB, so hashing a large file needs little memory. Md5Digest takes the
// bytes in as many steps as the caller likes.
//
//   if (!same_md5(file_md5_hex(path), expected)) ...
//   Md5Digest digest; digest.update(bytes); ... digest.hex();
#pragma once

#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace zephlane {

class Md5Digest {
 public:
  Md5Digest();  // throws AppError Io when MD5 is unavailable
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;

  void update(std::span<const char> bytes);
  std::string hex();  // ends the digest

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Throws AppError Io when the file cannot be opened or read, Cancelled when `stop` is requested
// (checked before every read).
std::string file_md5_hex(const std::string& path, std::stop_token stop = {});

// Equal ignoring ASCII case.
bool same_md5(std::string_view a, std::string_view b);

}  // namespace zephlane
