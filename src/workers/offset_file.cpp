/*
 * Wraps a raw descriptor for positional writes and waiting syncs. Writes take turns through pwrite
 * under one mutex. Every waiting sync goes through wait_for_disk. It runs the sync through the
 * swappable g_disk_sync call, retries on EINTR and keeps the first failure, so later syncs fail
 * with it. Range waits hold tickets, so a whole-file sync also waits for the range waits begun
 * before it finished.
 */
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

// Atomic, so swapping the call while other threads sync is not a data race.
std::atomic<DiskSyncCall> g_disk_sync{&kernel_disk_sync};

// 0, or the error of the sync.
int disk_sync(int fd, DiskSync kind, std::uint64_t offset, std::uint64_t length) {
  const DiskSyncCall call = g_disk_sync.load();
  for (;;) {
    if (call(fd, kind, offset, length) == 0) return 0;
    // A failed call that left errno at 0 still reports EIO, so a failure is never taken as
    // success.
    if (errno != EINTR) return errno != 0 ? errno : EIO;
  }
}

}  // namespace

DiskSyncCall set_disk_sync_call(DiskSyncCall call) {
  return g_disk_sync.exchange(call != nullptr ? call : &kernel_disk_sync);
}

std::shared_ptr<OffsetFile> OffsetFile::open_sized(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw AppError::io_errno(errno);
  std::shared_ptr<OffsetFile> file(new OffsetFile(fd));
  // The shared pointer already owns the descriptor, so a failed ftruncate closes it through the
  // destructor.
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
    // A zero return would otherwise loop forever.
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
  wait_for_disk(DiskSync::RangeWait, offset, length);
}

void OffsetFile::sync() {
  wait_for_disk(DiskSync::Full, 0, 0);
}

void OffsetFile::sync_data() {
  wait_for_disk(DiskSync::Data, 0, 0);
}

void OffsetFile::fail_locked(int error) {
  // Only the first error is kept; later failures rethrow that errno, not their own.
  if (disk_error_ == 0) disk_error_ = error;
  throw AppError::io_errno(disk_error_);
}

void OffsetFile::wait_for_disk(DiskSync kind, std::uint64_t offset, std::uint64_t length) {
  std::unique_lock lock(disk_mutex_);
  if (disk_error_ != 0) fail_locked(disk_error_);
  if (kind == DiskSync::RangeWait) {
    // Tickets grow by one per range wait, so a whole-file sync can tell which ones began before it
    // ended.
    const std::uint64_t ticket = next_ticket_++;
    range_waits_.insert(ticket);
    lock.unlock();
    const int error = disk_sync(fd_, kind, offset, length);
    lock.lock();
    range_waits_.erase(ticket);
    range_wait_ended_.notify_all();
    if (error != 0) fail_locked(error);
    return;
  }
  lock.unlock();
  const int error = disk_sync(fd_, kind, offset, length);
  lock.lock();
  if (error != 0) fail_locked(error);
  const std::uint64_t ended = next_ticket_;
  // Example: range waits 3 and 5 are under way and next_ticket_ is 6, so this waits until both
  // end. A range wait 6 begun afterwards does not hold it up.
  range_wait_ended_.wait(lock, [&] { return range_waits_.empty() || *range_waits_.begin() >= ended; });
  // A range wait that failed while this sync waited makes it fail too.
  if (disk_error_ != 0) fail_locked(disk_error_);
}

std::shared_ptr<OffsetFile> OffsetFile::create_empty(const std::string& path) {
  // Unlike open_sized, this empties the file, opens it write-only and may follow a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw AppError::io_errno(errno);
  return std::shared_ptr<OffsetFile>(new OffsetFile(fd));
}

}  // namespace zephlane
