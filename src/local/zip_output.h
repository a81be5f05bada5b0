// ZipOutput: the buffered writer in front of an archive file. Bytes are appended through one
// fixed buffer (262,144 bytes for archives); a zip writer can also patch bytes it wrote earlier
// (a local header's CRC and sizes once the entry's data is known): bytes still in the buffer are
// patched there, bytes already on disk with pwrite, so the file never moves its append position.
//
//   ZipOutput out(fd);
//   std::uint64_t header_at = out.position();
//   out.write(header.data(), header.size());
//   ...
//   out.patch(header_at + 14, crc_and_sizes.data(), 12);
//   out.flush();                                    // throws std::system_error
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zephlane {

inline constexpr std::size_t kZipBufferSize = 262'144;

class ZipOutput {
 public:
  // `fd` stays the caller's: it is neither closed nor positioned here.
  explicit ZipOutput(int fd, std::size_t capacity = kZipBufferSize);
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // Every call below throws std::system_error on an I/O failure.
  void write(const void* data, std::size_t size);
  // Free room at the end of the buffer (flushing first when it is full), for producers such
  // as deflate that write straight into it; `commit` then takes what they filled.
  std::span<char> free_space();
  void commit(std::size_t size);
  // Overwrites bytes written before, at their offset from the start of the output.
  void patch(std::uint64_t offset, const void* data, std::size_t size);
  void flush();

  // Bytes written so far, buffered ones included.
  std::uint64_t position() const { return on_disk_ + used_; }

 private:
  void write_to_file(const char* data, std::size_t size);

  int fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t on_disk_ = 0;
};

}  // namespace zephlane
