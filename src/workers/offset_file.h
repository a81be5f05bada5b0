// OffsetFile: an open file written at offsets: by several streams at once for the partial file
// of a download, in order for an export. Opening a partial file never follows a symbolic link
// at its name and never empties it, so a resumed download keeps its bytes; positional writes
// take turns. It is read back while written, for the MD5.
//
// The kernel reports a failed write-back only once per open file and then counts the lost pages
// as clean, so the next sync passes although the bytes never reached the disk. A file whose
// waiting sync has failed therefore fails every later one with the same error.
//
//   auto file = OffsetFile::open_sized(path + kPartialSuffix, total);   // throws AppError Io
//   file->write_at(bytes, offset);
//   file->sync();
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace zephlane {

// The waiting syncs an OffsetFile asks of the kernel.
enum class DiskSync {
  RangeWait,  // sync_file_range of one range, waiting for its write-back
  Data,       // fdatasync
  Full,       // fsync
};
// Runs one waiting sync: 0, or -1 with errno set, as the system calls answer.
using DiskSyncCall = int (*)(int fd, DiskSync kind, std::uint64_t offset, std::uint64_t length);
// Sends every waiting sync of every OffsetFile through `call` (the kernel's again when null), so a
// test can stand a failing disk behind the files; returns the call it replaces, the kernel's at
// first.
DiskSyncCall set_disk_sync_call(DiskSyncCall call);

class OffsetFile {
 public:
  // Creates or empties `path` for writing (mode 0666 less the umask). Throws AppError Io.
  static std::shared_ptr<OffsetFile> create_empty(const std::string& path);
  // Opens (creating with mode 0666 less the umask) for reading and writing and sets its length.
  static std::shared_ptr<OffsetFile> open_sized(const std::string& path, std::uint64_t size);
  ~OffsetFile();
  OffsetFile(const OffsetFile&) = delete;
  OffsetFile& operator=(const OffsetFile&) = delete;

  // Writes all of `bytes` at `offset`, repeating partial writes. Throws AppError Io.
  void write_at(std::string_view bytes, std::uint64_t offset);
  // Reads into `into` from `offset` until it is full or the file ends; returns the bytes read.
  // Throws AppError Io.
  std::size_t read_at(std::span<char> into, std::uint64_t offset) const;
  // Asks the kernel to start writing this range out now, without waiting for it, so the final
  // sync has little left to do. Best effort: failures are ignored (a waiting sync reports them).
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  // Waits until this range is on its way to the disk and written, starting it if needed; keeps
  // the data not yet on disk bounded when the network outruns the disk. Throws AppError Io.
  void finish_writeback(std::uint64_t offset, std::uint64_t length);
  // Full sync to stable storage. Throws AppError Io.
  void sync();
  // Data-only sync done along the way, so the file system commits its block allocations in
  // steps, not all in the final sync. Throws AppError Io.
  void sync_data();

 private:
  explicit OffsetFile(int fd) : fd_(fd) {}
  // Throws the first failure of a waiting sync of this file, this one's or an earlier one's.
  void wait_for_disk(DiskSync kind, std::uint64_t offset, std::uint64_t length);
  [[noreturn]] void fail_locked(int error);

  int fd_;
  // The file system lets one write into a file at a time anyway, and its waiters spin on a CPU:
  // waiting here sleeps instead.
  std::mutex write_mutex_;

  // A range wait that runs beside a whole-file sync may be the one the kernel tells of a failure
  // that sync covered: the sync counts as good only once the range waits begun before it ended
  // have ended well too. Range waits vouch for nothing, so they never wait for each other.
  std::mutex disk_mutex_;
  std::condition_variable range_wait_ended_;
  std::set<std::uint64_t> range_waits_;  // tickets of the range waits under way
  std::uint64_t next_ticket_ = 0;
  int disk_error_ = 0;  // errno of the first failed waiting sync
};

}  // namespace zephlane
