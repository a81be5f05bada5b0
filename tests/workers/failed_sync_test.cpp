// A disk that fails a sync of the partial file, as a failing drive or a lost network mount does.
// The kernel reports a failed write-back once per open file and then counts the lost pages as
// clean, so its next sync of the file passes: a run that carried on would have its rows, its
// final sync and its rename vouch for bytes that never reached the disk. The failure is dealt at
// the file layer's sync seam, to the real downloader against the fake Google.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/transfer_control.h"
#include "support/byte_units.h"
#include "workers/offset_file.h"
#include "workers/transfer_bench.h"

namespace zephlane::testing {
namespace {

class FailingDisk;
std::atomic<FailingDisk*> g_failing_disk{nullptr};

// Fails the first waiting sync of one kind of one file with EIO and passes every other one to
// the disk, keeping what the file held when its latest whole-file sync that passed began.
class FailingDisk {
 public:
  FailingDisk(fs::path file, DiskSync fails, std::size_t size)
      : path_(std::move(file)), fails_(fails), size_(size) {
    g_failing_disk.store(this);
    disk_ = set_disk_sync_call(&FailingDisk::call);
  }
  ~FailingDisk() {
    set_disk_sync_call(disk_);
    g_failing_disk.store(nullptr);
  }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  bool failed() const { return failed_.load(); }
  std::string durable() const {
    std::lock_guard lock(mutex_);
    return durable_;
  }

 private:
  static int call(int fd, DiskSync kind, std::uint64_t offset, std::uint64_t length) {
    FailingDisk* disk = g_failing_disk.load();
    return disk->sync(fd, kind, offset, length);
  }

  bool watches(int fd) const {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)) == path_.native();
  }

  int sync(int fd, DiskSync kind, std::uint64_t offset, std::uint64_t length) {
    if (!watches(fd)) return disk_(fd, kind, offset, length);
    if (kind == fails_ && !failed_.exchange(true)) {
      errno = EIO;
      return -1;
    }
    if (kind == DiskSync::RangeWait) return disk_(fd, kind, offset, length);
    std::string image(size_, '\0');
    const ssize_t n = ::pread(fd, image.data(), image.size(), 0);
    image.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const int rc = disk_(fd, kind, offset, length);
    if (rc == 0) {
      std::lock_guard lock(mutex_);
      durable_ = std::move(image);
    }
    return rc;
  }

  fs::path path_;
  DiskSync fails_;
  std::size_t size_;
  DiskSyncCall disk_ = nullptr;
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string durable_;
};

// The bytes of the file the rows do not claim, none of which a retry may take from the disk.
std::vector<AskedRange> unclaimed(const std::vector<DownloadChunk>& rows) {
  std::vector<AskedRange> gaps;
  for (const auto& row : rows) {
    const std::uint64_t claimed = row.completed ? row.length() : row.downloaded;
    if (claimed < row.length()) gaps.push_back({row.start + claimed, row.end});
  }
  return gaps;
}

bool asked_for(const std::vector<fakes::LoggedRequest>& requests, const AskedRange& gap) {
  std::vector<AskedRange> asked;
  for (const auto& r : requests) {
    if (const auto range = asked_range(r)) asked.push_back(*range);
  }
  std::sort(asked.begin(), asked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint64_t next = gap.first;  // the first byte of the gap not yet asked for
  for (const auto& range : asked) {
    if (range.first > next) break;
    next = std::max(next, range.last + 1);
    if (next > gap.last) return true;
  }
  return false;
}

TEST(FailedDiskSync, EndsTheRunAndARetryFetchesFromTheLastGoodSync) {
  const struct {
    const char* name;
    DiskSync fails;
    bool hold_first_answer;  // until the sync has failed, so that the row syncer gets to run
  } cases[] = {
      {"a stream's wait for its write-back", DiskSync::RangeWait, false},
      {"the row syncer's data sync", DiskSync::Data, true},
      {"the final sync", DiskSync::Full, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings = default_settings();
    settings.downloadStreams = 4;
    settings.verifyDownloadMd5 = true;
    TransferBench b;
    b.engine().replace_settings(settings);
    const std::string bytes = b.seed("f", 24 * MiB);
    const std::string id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
    fs::create_directories(b.target);
    const fs::path part = b.target / ("data.bin" + std::string(kPartialSuffix));
    FailingDisk disk(fs::canonical(b.target) / part.filename(), c.fails, bytes.size());

    auto gate = std::make_shared<fakes::Gate>();
    std::jthread opener;
    if (c.hold_first_answer) {
      b.fake().push_fault("GET /drive/v3/files/f", {.gate = gate});
      opener = std::jthread([&] {
        EngineBench::eventually([&] { return disk.failed(); }, std::chrono::seconds(120));
        gate->open();
      });
    }
    const TransferTask failed = b.run(id);
    if (opener.joinable()) opener.join();
    ASSERT_TRUE(disk.failed());
    ASSERT_EQ(failed.status, TransferStatus::Failed);
    EXPECT_EQ(failed.error_message, AppError::io_errno(EIO).display());
    EXPECT_FALSE(fs::exists(b.target / "data.bin"));
    ASSERT_TRUE(fs::exists(part));

    // Every row claims only bytes the last sync that passed found in the file.
    const std::vector<DownloadChunk> rows = b.rows(id);
    const std::string durable = disk.durable();
    std::uint64_t kept = 0;
    for (const auto& row : rows) {
      const std::uint64_t claimed = row.completed ? row.length() : row.downloaded;
      kept += claimed;
      if (claimed == 0) continue;
      EXPECT_TRUE(row.start + claimed <= durable.size() &&
                  durable.compare(row.start, claimed, bytes, row.start, claimed) == 0)
          << "the row of the chunk at " << row.start << " claims " << claimed << " bytes";
    }
    EXPECT_EQ(failed.transferred_bytes, kept);
    EXPECT_EQ(failed.segments, rows);

    b.fake().clear_requests();
    resume_transfer(b.engine(), id);
    const TransferTask done = b.run(id);
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.error_message.value_or("");
    EXPECT_EQ(md5_of_file(b.target / "data.bin"), md5_hex(bytes));
    EXPECT_FALSE(fs::exists(part));
    const auto requests = b.media_requests("f");
    for (const AskedRange& gap : unclaimed(rows)) {
      EXPECT_TRUE(asked_for(requests, gap))
          << "bytes " << gap.first << "-" << gap.last << " were not fetched again";
    }
  }
}

}  // namespace
}  // namespace zephlane::testing
