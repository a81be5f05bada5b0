#include "local/source_opener.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace zephlane {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Closes `fd` after a failed call on it and answers -1, errno still that call's.
int fail_closing(int fd) {
  const int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

// The file `name` in `dir`, when it is a regular file; its reads then wait as usual.
int open_regular(int dir, const char* name) {
  const int fd = ::openat(dir, name, kFileFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail_closing(fd);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return SourceOpener::kNotRegular;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail_closing(fd);
  return fd;
}

}  // namespace

SourceOpener::~SourceOpener() {
  close_folder();
}

void SourceOpener::close_folder() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folder_.clear();
}

int SourceOpener::open(const std::string& root, std::string_view relative) {
  if (relative.empty()) return open_regular(AT_FDCWD, root.c_str());
  std::vector<std::string> wanted{root};  // the file's folder
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) break;
    wanted.emplace_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  const std::string file(relative.substr(relative.rfind('/') + 1));
  // The folder open now serves when it is this file's folder or one above it; any other is
  // reached again from the chosen folder. Each level is let go once the next is open.
  if (folder_.size() > wanted.size() || !std::equal(folder_.begin(), folder_.end(), wanted.begin())) {
    close_folder();
  }
  while (folder_.size() < wanted.size()) {
    const std::string& name = wanted[folder_.size()];
    const int fd = ::openat(fd_ < 0 ? AT_FDCWD : fd_, name.c_str(), kFolderFlags);
    if (fd < 0) return -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    folder_.push_back(name);
  }
  return open_regular(fd_, file.c_str());
}

}  // namespace zephlane
