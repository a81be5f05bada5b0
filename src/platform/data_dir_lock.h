// DataDirLock: an exclusive lock on a lock file in the application's data folder, held for the
// life of the process. Only its holder tidies shared files at start-up: a second instance
// (which GLib starts on its own when no session bus makes the application unique) must never
// delete what the first one is still writing.
//
//   auto lock = DataDirLock::try_acquire(data_dir);
//   if (lock) sweep_temp_archives(...);
#pragma once

#include <filesystem>
#include <memory>

namespace zephlane::platform {

inline constexpr const char* kDataDirLockFile = "zephlane.lock";

class DataDirLock {
 public:
  // None when another open holds the lock, or the lock file cannot be opened.
  static std::unique_ptr<DataDirLock> try_acquire(const std::filesystem::path& data_dir);
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

 private:
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zephlane::platform
