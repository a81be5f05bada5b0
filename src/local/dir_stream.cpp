/*
 * Wraps a DIR handle that only its last owner closes; the first open or read failure is remembered
 * and stops all further reads.
 */
#include "local/dir_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zephlane {

DirStream::DirStream(const std::filesystem::path& path) : dir_(::opendir(path.c_str())), error_(0) {
  if (!dir_) error_ = errno;
}

DirStream DirStream::adopt(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir) return DirStream(dir, 0);
  const int error = errno;
  ::close(fd);
  return DirStream(nullptr, error);
}

DirStream::~DirStream() {
  if (dir_) ::closedir(dir_);
}

DirStream::DirStream(DirStream&& other) noexcept : dir_(other.dir_), error_(other.error_) {
  other.dir_ = nullptr;
}

const dirent* DirStream::next() {
  if (!dir_ || error_) return nullptr;
  for (;;) {
    // readdir returns null both at the end and on failure; only a changed errno tells them apart,
    // and 0 means the end.
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (!entry) {
      error_ = errno;
      return nullptr;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return entry;
  }
}

}  // namespace zephlane
