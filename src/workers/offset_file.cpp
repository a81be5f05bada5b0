#include "workers/offset_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/error.h"
#include "core/file_reader.h"

namespace zephlane {
namespace {

int kernel_disk_sync(int fd, DiskSync kind, std::uint64_t offset, std::uint64_t length) {
  switch (kind) {
    case DiskSync::RangeWait:
      return ::sync_file_range(
          fd, static_cast<off_t>(offset), static_cast<off_t>(length),
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    case DiskSync::Data:
      return ::fdatasync(fd);
    case DiskSync::Full:
      return ::fsync(fd);
  }
  errno = EINVAL;
  return -1;
}

std::atomic<DiskSyncCall> g_disk_sync{&kernel_disk_sync};

int disk_sync(int fd, DiskSync kind, std::uint64_t offset = 0, std::uint64_t length = 0) {
  return g_disk_sync.load()(fd, kind, offset, length);
}

}  // namespace

DiskSyncCall set_disk_sync_call(DiskSyncCall call) {
  return g_disk_sync.exchange(call != nullptr ? call : &kernel_disk_sync);
}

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
  disk_sync(fd_, DiskSync::RangeWait, offset, length);
}

void OffsetFile::sync() {
  if (disk_sync(fd_, DiskSync::Full) != 0) throw AppError::io_errno(errno);
}

bool OffsetFile::sync_data_quietly() {
  return disk_sync(fd_, DiskSync::Data) == 0;
}

std::shared_ptr<OffsetFile> OffsetFile::create_empty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw AppError::io_errno(errno);
  return std::shared_ptr<OffsetFile>(new OffsetFile(fd));
}

}  // namespace zephlane
