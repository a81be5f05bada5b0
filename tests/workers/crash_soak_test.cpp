// The crash soak: the core process is killed (SIGKILL) twenty times at random moments while it
// runs 16-stream downloads, and twenty times while it runs resumable uploads, against a fake that
// caps each connection so every kill lands with bytes on the way. New tasks replace the ones that
// complete, so each run has work. After every kill the database passes its integrity check; once
// a last run has finished everything, every file is its source byte for byte, each upload landed
// once, and no partial or temporary file is left.
//
// Slow (about a minute each), so gtest keeps them disabled and their own ctest entries run them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/byte_units.h"
#include "workers/restart_bench.h"
#include "workers/soak_support.h"

namespace zephlane {
namespace {

using namespace std::chrono_literals;
using testing::md5_hex;
using testing::RestartBench;
namespace fs = std::filesystem;

using testing::MiB;
constexpr int kKills = 20;
constexpr std::size_t kInFlight = 2;

std::string integrity(Database& db) {
  return db.with_lock([](sqlite3* conn) {
    Statement s(conn, "PRAGMA integrity_check");
    return s.step() ? s.text(0) : std::string("no answer");
  });
}

// A leftover: a partial download, or a temporary file (".<name>.XXXXXX") that was never renamed.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(kPartialSuffix) || name.starts_with(".")) out.push_back(entry.path().string());
  }
  return out;
}

struct Flight {
  std::string task_id;
  std::string name;
  std::string md5;
  std::uint64_t size = 0;
};

// What both soaks share: the rolling set of tasks, the kills and the figures.
class CrashSoak {
 public:
  CrashSoak(const char* name, const AppSettings& settings)
      : name_(name), seed_(testing::soak_seed(name)), dice_(seed_), r(settings) {}

  std::uint64_t between(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(dice_);
  }
  std::uint64_t seed() const { return seed_; }

  // kKills core runs killed at random, the set of tasks topped up with `add` before each; then,
  // with `lift_cap` called, one last run until every task has completed, and the figures.
  void run(const std::function<Flight(int)>& add, const std::function<void(const Flight&)>& check_done,
           const std::function<void()>& lift_cap) {
    const auto started = std::chrono::steady_clock::now();
    for (int kill = 0; kill < kKills; ++kill) {
      top_up(add);
      ASSERT_NO_FATAL_FAILURE(run_and_kill(check_done));
    }
    lift_cap();
    ASSERT_NO_FATAL_FAILURE(finish(check_done));
    EXPECT_EQ(leftovers(r.data.path()), std::vector<std::string>{});
    report(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }

 private:
  // Keeps kInFlight tasks unfinished; `add` stores one more.
  void top_up(const std::function<Flight(int)>& add) {
    while (in_flight_.size() < kInFlight) in_flight_.push_back(add(added_++));
  }

  // One core run, killed after a random wait; then the database's check and the finished tasks'.
  void run_and_kill(const std::function<void(const Flight&)>& check_done) {
    const auto wait = std::chrono::milliseconds(between(0, 3000));
    {
      testing::CoreProcess core(r.data.path());
      std::this_thread::sleep_for(wait);
      for (const Flight& f : in_flight_) {
        const std::string status = r.stored_status(f.task_id);
        if (status == "running" || status == "hashing") {
          ++kills_while_running_;
          break;
        }
      }
      core.kill_now();
    }
    ++kills_;
    ASSERT_EQ(integrity(*r.db), "ok")
        << "after kill " << kills_ << " at " << wait.count() << " ms, seed " << seed_;
    settle_finished(check_done);
  }

  // One last run until every task has completed.
  void finish(const std::function<void(const Flight&)>& check_done) {
    r.kill_when([&] {
      return std::all_of(in_flight_.begin(), in_flight_.end(),
                         [&](const Flight& f) { return r.stored_status(f.task_id) == "completed"; });
    });
    ASSERT_EQ(integrity(*r.db), "ok");
    settle_finished(check_done);
    EXPECT_TRUE(in_flight_.empty()) << "seed " << seed_;
  }

  void report(double seconds) const {
    std::printf(
        "%s: %d kills (%d with a transfer running), %zu files checked, %llu bytes checked, lost: %zu; %.1f "
        "s\n",
        name_, kills_, kills_while_running_, checked_, static_cast<unsigned long long>(bytes_checked_), lost_,
        seconds);
  }

  void settle_finished(const std::function<void(const Flight&)>& check_done) {
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
      const std::string status = r.stored_status(it->task_id);
      EXPECT_NE(status, "failed") << it->name << ", seed " << seed_;
      if (status != "completed") {
        ++it;
        continue;
      }
      SCOPED_TRACE(it->name + ", seed " + std::to_string(seed_));
      const int failures_before = failure_count();
      check_done(*it);
      if (failure_count() != failures_before) ++lost_;
      ++checked_;
      bytes_checked_ += it->size;
      it = in_flight_.erase(it);
    }
  }

  static int failure_count() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  const char* name_;
  std::uint64_t seed_;
  std::mt19937_64 dice_;
  std::vector<Flight> in_flight_;
  int added_ = 0;
  int kills_ = 0;
  int kills_while_running_ = 0;
  std::size_t checked_ = 0;
  std::size_t lost_ = 0;  // completed, but not the source's bytes, or not once
  std::uint64_t bytes_checked_ = 0;

 public:
  RestartBench r;
};

TEST(CrashSoak, DISABLED_KilledSixteenStreamDownloadsAllLand) {
  AppSettings settings = default_settings();
  settings.downloadStreams = 16;
  CrashSoak soak("crash soak, downloads", settings);
  RestartBench& r = soak.r;
  const fs::path downloads = r.data.path() / "downloads";
  r.fake.set_bandwidth_cap(3 * MiB);  // 48 MiB/s a file: a 2 MiB chunk takes under a second

  auto add = [&](int n) {
    Flight f{.task_id = "down-" + std::to_string(n), .name = "soak-" + std::to_string(n) + ".bin"};
    f.size = soak.between(32 * MiB, 64 * MiB);
    const std::string bytes = testing::random_bytes(f.size, static_cast<std::uint32_t>(soak.seed() + n));
    f.md5 = md5_hex(bytes);
    const std::string file_id = "file-" + std::to_string(n);
    r.fake.put_item(
        {.id = file_id, .name = f.name, .parents = {"root"}, .size = f.size, .md5_checksum = f.md5});
    r.fake.seed_file_content(file_id, bytes);
    upsert_transfer(*r.db, TransferTask{.id = f.task_id,
                                        .direction = TransferDirection::Download,
                                        .status = TransferStatus::Queued,
                                        .file_name = f.name,
                                        .local_path = (downloads / f.name).string(),
                                        .drive_file_id = file_id,
                                        .md5_checksum = f.md5,
                                        .total_bytes = f.size});
    return f;
  };
  auto check_done = [&](const Flight& f) {
    EXPECT_EQ(testing::md5_of_file(downloads / f.name), f.md5);
    EXPECT_FALSE(fs::exists(downloads / (f.name + kPartialSuffix)));
  };

  soak.run(add, check_done, [&] { r.fake.set_bandwidth_cap(0); });
}

TEST(CrashSoak, DISABLED_KilledResumableUploadsAllLand) {
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 4;
  settings.adaptiveChunking = false;
  CrashSoak soak("crash soak, uploads", settings);
  RestartBench& r = soak.r;
  const fs::path sources = r.data.path() / "sources";
  fs::create_directories(sources);
  r.fake.set_upload_bandwidth_cap(4 * MiB);  // a 4 MiB chunk takes about 1 s

  auto add = [&](int n) {
    Flight f{.task_id = "up-" + std::to_string(n), .name = "soak-" + std::to_string(n) + ".bin"};
    f.size = soak.between(32 * MiB, 64 * MiB);
    const std::string bytes = testing::random_bytes(f.size, static_cast<std::uint32_t>(soak.seed() + n));
    f.md5 = md5_hex(bytes);
    std::ofstream(sources / f.name, std::ios::binary) << bytes;
    upsert_transfer(*r.db, TransferTask{.id = f.task_id,
                                        .direction = TransferDirection::Upload,
                                        .status = TransferStatus::Queued,
                                        .file_name = f.name,
                                        .local_path = (sources / f.name).string(),
                                        .drive_parent_id = "root",
                                        .total_bytes = f.size});
    return f;
  };
  auto check_done = [&](const Flight& f) {
    const std::string file_id = r.db->with_lock([&](sqlite3* conn) {
      Statement s(conn, "SELECT drive_file_id FROM transfers WHERE id = ?1");
      s.bind(1, std::string_view(f.task_id));
      return s.step() ? s.optional_text(0).value_or("") : std::string();
    });
    const auto stored = r.fake.file_content(file_id);
    ASSERT_TRUE(stored) << "no content for " << file_id;
    EXPECT_EQ(md5_hex(*stored), f.md5);
    std::size_t copies = 0;
    for (const auto& item : r.fake.items()) copies += item.name == f.name ? 1 : 0;
    EXPECT_EQ(copies, 1u);
  };

  soak.run(add, check_done, [&] { r.fake.set_upload_bandwidth_cap(0); });
}

}  // namespace
}  // namespace zephlane
