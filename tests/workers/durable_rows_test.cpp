// Chunk rows against a file layer that watches syncs. The C library's fsync and fdatasync are
// wrapped here for the whole test binary and pass straight through unless a test watches a file.
// For the watched partial file, each sync first reads what the file holds; once the sync has
// returned those bytes are durable. Every chunk row the core then writes is checked, as SQLite
// runs the statement, against the bytes the last sync made durable: a row that claimed more
// would, after a power cut, have the download trust a range the disk lost.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/transfer_control.h"
#include "support/byte_units.h"
#include "workers/transfer_bench.h"

namespace zephlane::testing {
namespace {

namespace fs = std::filesystem;
using Sync = int (*)(int);

class SyncWatch;
std::atomic<SyncWatch*> g_watch{nullptr};

// Watches the syncs of one file and the chunk rows written while it does.
class SyncWatch {
 public:
  SyncWatch(const fs::path& file, std::string source) : path_(file), source_(std::move(source)) {
    g_watch.store(this);
  }
  ~SyncWatch() {
    g_watch.store(nullptr);
    if (!db_) return;
    db_->with_lock([](sqlite3* conn) {
      sqlite3_exec(conn, "DROP TRIGGER row_claims", 0, 0, 0);
      sqlite3_create_function(conn, "row_claim", 3, SQLITE_UTF8, 0, 0, 0, 0);
    });
  }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  // Checks every chunk row `db` writes from now on.
  void watch_rows(std::shared_ptr<Database> db) {
    db_ = std::move(db);
    db_->with_lock([&](sqlite3* conn) {
      ASSERT_EQ(sqlite3_create_function(conn, "row_claim", 3, SQLITE_UTF8, this, &SyncWatch::on_row, 0, 0),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(conn,
                             "CREATE TEMP TRIGGER row_claims AFTER UPDATE ON download_chunks BEGIN "
                             "SELECT row_claim(NEW.start_byte, NEW.end_byte, "
                             "CASE WHEN NEW.completed THEN NEW.end_byte - NEW.start_byte + 1 "
                             "ELSE NEW.downloaded_bytes END); END",
                             0, 0, 0),
                SQLITE_OK);
    });
  }

  bool watches(int fd) const {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)) == path_.native();
  }

  int sync(int fd, Sync real) {
    std::string image(source_.size(), '\0');
    const ssize_t n = ::pread(fd, image.data(), image.size(), 0);
    image.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const int rc = real(fd);
    if (rc == 0) {
      std::lock_guard lock(mutex_);
      durable_ = std::move(image);
      ++syncs_;
    }
    return rc;
  }

  std::size_t syncs() const {
    std::lock_guard lock(mutex_);
    return syncs_;
  }
  std::uint64_t claimed() const {
    std::lock_guard lock(mutex_);
    return claimed_;
  }
  std::vector<std::string> overclaims() const {
    std::lock_guard lock(mutex_);
    return overclaims_;
  }

 private:
  static void on_row(sqlite3_context* context, int, sqlite3_value** args) {
    auto* self = static_cast<SyncWatch*>(sqlite3_user_data(context));
    const auto start = static_cast<std::uint64_t>(sqlite3_value_int64(args[0]));
    const auto length = static_cast<std::uint64_t>(sqlite3_value_int64(args[2]));
    std::lock_guard lock(self->mutex_);
    self->claimed_ += length;
    const bool durable =
        length == 0 || (start + length <= self->durable_.size() &&
                        self->durable_.compare(start, length, self->source_, start, length) == 0);
    if (!durable) {
      self->overclaims_.push_back("the row of the chunk at " + std::to_string(start) + " claims " +
                                  std::to_string(length) + " bytes after " + std::to_string(self->syncs_) +
                                  " syncs");
    }
    sqlite3_result_null(context);
  }

  fs::path path_;
  std::string source_;
  std::shared_ptr<Database> db_;
  mutable std::mutex mutex_;
  std::string durable_;  // what the file held when its last successful sync began
  std::size_t syncs_ = 0;
  std::uint64_t claimed_ = 0;
  std::vector<std::string> overclaims_;
};

int watched_sync(int fd, const char* name) {
  const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, name));
  SyncWatch* watch = g_watch.load();
  if (watch == nullptr || !watch->watches(fd)) return real(fd);
  return watch->sync(fd, real);
}

}  // namespace
}  // namespace zephlane::testing

extern "C" int fsync(int fd) {
  return zephlane::testing::watched_sync(fd, "fsync");
}

extern "C" int fdatasync(int fd) {
  return zephlane::testing::watched_sync(fd, "fdatasync");
}

namespace zephlane {
namespace {

using testing::md5_hex;
using testing::TransferBench;
using St = TransferStatus;
namespace fs = std::filesystem;

using testing::MiB;

TEST(DurableChunkRows, NoRowEverClaimsABytePastTheLastSync) {
  const struct {
    const char* name;
    std::uint8_t streams;
    bool pause;
  } cases[] = {
      {"straight through", 4, false},
      {"paused part-way, then resumed", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings = default_settings();
    settings.downloadStreams = c.streams;
    TransferBench b;
    b.engine().replace_settings(settings);
    const std::string bytes = b.seed("f", 24 * MiB);
    const std::string id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
    fs::create_directories(b.target);
    testing::SyncWatch watch(fs::canonical(b.target) / ("data.bin" + std::string(kPartialSuffix)), bytes);
    watch.watch_rows(b.core.db);

    if (c.pause) {
      b.fake().set_bandwidth_cap(3 * MiB);
      run_scheduler_pass(b.engine());
      ASSERT_TRUE(testing::EngineBench::eventually([&] { return watch.claimed() >= 4 * MiB; },
                                                   std::chrono::seconds(60)));
      pause_transfer(b.engine(), id);
      b.settle(id);
      ASSERT_EQ(b.task(id).status, St::Paused);
      std::uint64_t kept = 0;
      for (const auto& row : b.rows(id)) kept += row.downloaded;
      EXPECT_GT(kept, 0u);
      EXPECT_EQ(b.task(id).transferred_bytes, kept);
      b.fake().set_bandwidth_cap(0);
      resume_transfer(b.engine(), id);
    }
    const TransferTask done = b.run(id);
    ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
    EXPECT_EQ(testing::read_file(b.target / "data.bin"), bytes);
    for (const auto& row : b.rows(id)) EXPECT_TRUE(row.completed) << row.index;
    EXPECT_GE(watch.syncs(), 2u);  // along the way, and the final one
    EXPECT_EQ(watch.overclaims(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace zephlane
