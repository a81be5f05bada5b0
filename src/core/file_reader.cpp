/*
 * Reads a file forward from a start offset through pread, which takes the offset explicitly and
 * leaves the descriptor's own position alone, so FileReader only keeps the running offset while
 * read_full_at does the looping.
 */
#include "core/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.h"

namespace zephlane {

FileReader::FileReader(const std::string& path, std::uint64_t offset)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), offset_(offset) {
  if (fd_ < 0) throw AppError::io_errno(errno);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileReader::~FileReader() {
  ::close(fd_);
}

std::size_t FileReader::read_full(std::span<char> into) {
  const std::size_t got = read_full_at(fd_, into, offset_);
  offset_ += got;
  return got;
}

std::size_t read_full_at(int fd, std::span<char> into, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      // An interrupted call read nothing, so it is simply retried.
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    // Zero bytes means end of file, so a short count goes back to the caller.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace zephlane
