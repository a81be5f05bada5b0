#include "workers/offset_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.h"
#include "core/file_reader.h"

namespace zephlane {

std::shared_ptr<OffsetFile> OffsetFile::open_sized(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw AppError::io_errno(errno);
  std::shared_ptr<OffsetFile> file(new OffsetFile(fd));
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) throw AppError::io_errno(errno);
  return file;
}

OffsetFile::~OffsetFile() {
  ::close(fd_);
}

void OffsetFile::write_at(std::string_view bytes, std::uint64_t offset) {
  std::lock_guard lock(write_mutex_);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    if (n == 0) throw AppError::io("write wrote nothing");
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

std::size_t OffsetFile::read_at(std::span<char> into, std::uint64_t offset) const {
  return read_full_at(fd_, into, offset);
}

void OffsetFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void OffsetFile::finish_writeback(std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

void OffsetFile::sync() {
  if (::fsync(fd_) != 0) throw AppError::io_errno(errno);
}

bool OffsetFile::sync_data_quietly() {
  return ::fdatasync(fd_) == 0;
}

std::shared_ptr<OffsetFile> OffsetFile::create_empty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw AppError::io_errno(errno);
  return std::shared_ptr<OffsetFile>(new OffsetFile(fd));
}

}  // namespace zephlane
