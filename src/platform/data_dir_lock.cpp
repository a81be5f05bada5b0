#include "platform/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zephlane::platform {

std::unique_ptr<DataDirLock> DataDirLock::try_acquire(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / kDataDirLockFile;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  // flock belongs to this open file description: a second open, even in this process, is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<DataDirLock>(new DataDirLock(fd));
}

DataDirLock::~DataDirLock() {
  ::close(fd_);
}

}  // namespace zephlane::platform
