/*
 * Buffers appended bytes in one fixed-size array and sends them to the descriptor with write. It
 * tracks bytes already on disk (on_disk_) and bytes still buffered (used_); their sum is the
 * output position. Writes of a buffer's size or more bypass the array, and free_space with commit
 * lets a producer fill the array in place. patch rewrites earlier bytes with pwrite where they are
 * on disk and in the array otherwise, so the append position never moves.
 */
#include "local/zip_output.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace zephlane {

ZipOutput::ZipOutput(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity), buffer_(new char[capacity]) {}

// Loops until every byte is accepted, retrying on EINTR and treating a zero-byte write as an I/O
// error so the loop cannot spin; on_disk_ grows only by what was actually written.
void ZipOutput::write_to_file(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error));
    data += n;
    size -= static_cast<std::size_t>(n);
    on_disk_ += static_cast<std::uint64_t>(n);
  }
}

void ZipOutput::write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  if (used_ > 0) {
    // Tops up a partly filled buffer first so bytes keep their order: with capacity 8, used 5 and
    // 10 bytes in, 3 are copied, the buffer is flushed and the remaining 7 are buffered.
    const std::size_t take = std::min(size, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes, take);
    used_ += take;
    bytes += take;
    size -= take;
    if (size == 0) return;
    flush();
  }
  // A whole buffer's worth or more goes out without a copy.
  if (size >= capacity_) {
    write_to_file(bytes, size);
    return;
  }
  std::memcpy(buffer_.get(), bytes, size);
  used_ = size;
}

std::span<char> ZipOutput::free_space() {
  if (used_ == capacity_) flush();
  return {buffer_.get() + used_, capacity_ - used_};
}

void ZipOutput::commit(std::size_t size) {
  used_ += size;
}

void ZipOutput::patch(std::uint64_t offset, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // The part already on disk.
  while (size > 0 && offset < on_disk_) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, on_disk_ - offset));
    const ssize_t n = ::pwrite(fd_, bytes, part, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error));
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  if (size == 0) return;
  if (offset + size > position()) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  std::memcpy(buffer_.get() + (offset - on_disk_), bytes, size);
}

void ZipOutput::flush() {
  // Counted down first: a failed write leaves the buffer dropped rather than half-sent twice.
  const std::size_t size = used_;
  used_ = 0;
  write_to_file(buffer_.get(), size);
}

}  // namespace zephlane
