#include "update/gunzip.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <new>
#include <vector>

#include "core/error.h"

namespace zephlane {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

class Inflater {
 public:
  Inflater() {
    // 16 + window bits: gzip framing only, so raw deflate or zlib data is refused.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

std::size_t read_some(int fd, unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw AppError::io_errno(errno);
  }
}

[[noreturn]] void damaged() {
  throw AppError::io(kDamagedPackageText);
}

}  // namespace

std::uint64_t gunzip(int fd, std::uint64_t max_output, const std::function<void(std::string_view)>& sink) {
  Inflater inflater;
  z_stream& s = inflater.stream();
  std::vector<unsigned char> in(kBufferBytes);
  std::vector<unsigned char> out(kBufferBytes);
  std::uint64_t total = 0;
  int members = 0;
  bool in_member = false;  // bytes of a member have been read and its end not yet
  for (;;) {
    if (s.avail_in == 0) {
      const std::size_t n = read_some(fd, in.data(), in.size());
      if (n == 0) break;
      s.next_in = in.data();
      s.avail_in = static_cast<uInt>(n);
    }
    in_member = true;
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&s, Z_NO_FLUSH);
    const std::size_t produced = out.size() - s.avail_out;
    if (produced > max_output - total) damaged();
    total += produced;
    if (produced > 0) sink(std::string_view(reinterpret_cast<const char*>(out.data()), produced));
    switch (rc) {
      case Z_STREAM_END:
        ++members;
        in_member = false;
        if (inflateReset(&s) != Z_OK) damaged();
        break;
      case Z_OK:
        break;
      case Z_BUF_ERROR:
        // Only "give me more input" is fine; stuck with input left would loop forever.
        if (s.avail_in != 0) damaged();
        break;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:  // Z_DATA_ERROR (bad header, data or checksum), Z_NEED_DICT, Z_STREAM_ERROR
        damaged();
    }
  }
  if (in_member || members == 0) damaged();
  return total;
}

}  // namespace zephlane
