#include "local/source_opener.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace zephlane {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

SourceOpener::~SourceOpener() {
  close_from(0);
}

void SourceOpener::close_from(std::size_t level) {
  while (chain_.size() > level) {
    ::close(chain_.back().fd);
    chain_.pop_back();
  }
}

int SourceOpener::open(const std::string& root, std::string_view relative) {
  if (relative.empty()) return ::open(root.c_str(), kFileFlags);
  std::vector<std::string_view> names;
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    names.push_back(relative.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The levels already open that lead to this file's folder stay; the rest are opened anew.
  std::size_t kept = 0;
  if (!chain_.empty() && chain_[0].name == root) {
    kept = 1;
    while (kept < chain_.size() && kept < names.size() && chain_[kept].name == names[kept - 1]) ++kept;
  }
  close_from(kept);
  while (chain_.size() < names.size()) {
    const bool first = chain_.empty();
    const std::string name = first ? root : std::string(names[chain_.size() - 1]);
    const int fd = ::openat(first ? AT_FDCWD : chain_.back().fd, name.c_str(), kFolderFlags);
    if (fd < 0) return -1;
    chain_.push_back({name, fd});
  }
  return ::openat(chain_.back().fd, std::string(names.back()).c_str(), kFileFlags);
}

}  // namespace zephlane
