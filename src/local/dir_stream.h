// DirStream: one open folder, read entry by entry, "." and ".." left out, closed with the
// object. Every reader of the local side (listing, volume roots, sync scan, zip walk, start-up
// sweep) goes through it and decides for itself what an open or read failure means.
//
//   DirStream dir(path);
//   if (!dir.is_open()) throw AppError::io_errno(dir.error());
//   while (const dirent* entry = dir.next()) fstatat(dir.fd(), entry->d_name, ...);
//   if (dir.error()) ...  // the read broke off
#pragma once

#include <dirent.h>

#include <filesystem>

namespace zephlane {

class DirStream {
 public:
  explicit DirStream(const std::filesystem::path& path);
  // Takes over an open folder descriptor (closed here even when it cannot be read as a folder).
  static DirStream adopt(int fd);
  ~DirStream();
  DirStream(DirStream&& other) noexcept;
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DirStream& operator=(DirStream&&) = delete;

  bool is_open() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry; null at the end or when reading failed (error() then tells why).
  const dirent* next();
  // The errno of the failed open or read; 0 when none failed.
  int error() const { return error_; }

 private:
  DirStream(DIR* dir, int error) : dir_(dir), error_(error) {}
  DIR* dir_;
  int error_;
};

}  // namespace zephlane
