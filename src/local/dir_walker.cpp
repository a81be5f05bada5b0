/*
 * Walks a tree with a stack of listings, one per open folder. next hands out the root, then the
 * entries of the top listing, and opens a folder on the call after the one that handed it out.
 * Each folder is read whole into its listing, and popping an exhausted listing closes its
 * descriptor. Entry types come from the directory entry, with fstatat as the fallback, never
 * following links.
 */
#include "local/dir_walker.h"

#include <errno.h>
#include <fcntl.h>

#include <utility>

namespace zephlane {
namespace {

namespace fs = std::filesystem;

fs::file_type type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  return fs::file_type::unknown;
}

std::optional<fs::file_type> type_of_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return fs::file_type::regular;
    case DT_DIR:
      return fs::file_type::directory;
    case DT_LNK:
      return fs::file_type::symlink;
    case DT_BLK:
      return fs::file_type::block;
    case DT_CHR:
      return fs::file_type::character;
    case DT_FIFO:
      return fs::file_type::fifo;
    case DT_SOCK:
      return fs::file_type::socket;
    default:
      return std::nullopt;  // the file system does not say: ask lstat
  }
}

WalkEntry examine(fs::path path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    return {.path = std::move(path), .error = std::error_code(errno, std::generic_category())};
  }
  return {.path = std::move(path), .type = type_of_mode(st.st_mode)};
}

// A folder's descriptor, never through a link at its own name.
int open_folder_fd(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::optional<struct stat> WalkEntry::metadata() const {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

DirWalker::DirWalker(fs::path root) : root_(std::move(root)) {}

// Called only for the folder next has just handed out, so stack_.back() is its parent's listing,
// or the stack is empty for the root. A failure returns an error entry and pushes nothing, so the
// parent's listing carries on.
std::optional<WalkEntry> DirWalker::open_folder(const WalkEntry& folder) {
  auto failed = [&](int err) {
    return WalkEntry{.path = folder.path,
                     .relative = folder.relative,
                     .error = std::error_code(err, std::generic_category())};
  };
  // The root by its path; every folder below it relative to its parent, still open.
  const int fd = stack_.empty() ? open_folder_fd(AT_FDCWD, folder.path.c_str())
                                : open_folder_fd(stack_.back().folder.fd(), folder.path.filename().c_str());
  if (fd < 0) return failed(errno);
  DirStream dir = DirStream::adopt(fd);
  // adopt has already closed fd when it could not read it as a folder.
  if (!dir.is_open()) return failed(dir.error());
  Listing listing{.folder = std::move(dir)};
  while (const dirent* d = listing.folder.next()) {
    WalkEntry child{
        .path = folder.path / d->d_name,
        .relative = folder.relative.empty() ? std::string(d->d_name) : folder.relative + "/" + d->d_name};
    if (auto type = type_of_dirent(d->d_type)) {
      child.type = *type;
    } else {
      struct stat st;
      // DT_UNKNOWN: ask the still-open folder without following a link; if that fails, the child
      // becomes an error entry.
      if (::fstatat(listing.folder.fd(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        child.type = type_of_mode(st.st_mode);
      } else {
        child.error = std::error_code(errno, std::generic_category());
      }
    }
    listing.entries.push_back(std::move(child));
  }
  // A listing broken off part-way keeps what it read and then reports the failure.
  if (const int err = listing.folder.error()) listing.entries.push_back(failed(err));
  stack_.push_back(std::move(listing));
  return std::nullopt;
}

std::optional<WalkEntry> DirWalker::next() {
  if (!started_) {
    started_ = true;
    WalkEntry root = examine(root_);
    // A root that is a link is reported as a link and never entered.
    if (root.type == fs::file_type::directory) pending_folder_ = root;
    return root;
  }
  if (pending_folder_) {
    const WalkEntry folder = std::move(*pending_folder_);
    pending_folder_.reset();
    // A folder that cannot be opened comes out a second time, now as an error entry with the same
    // path.
    if (auto error = open_folder(folder)) return error;
  }
  while (!stack_.empty()) {
    Listing& top = stack_.back();
    if (top.next == top.entries.size()) {
      stack_.pop_back();
      continue;
    }
    WalkEntry entry = std::move(top.entries[top.next++]);
    // A copy is kept because the folder is opened on the next call, while this listing is still on
    // top.
    if (entry.type == fs::file_type::directory) pending_folder_ = entry;
    return entry;
  }
  return std::nullopt;
}

}  // namespace zephlane
