// Transfers survive their process being killed (SIGKILL) part-way, several times: each new
// process recovers the task from its row and resumes (a download from its chunk rows and partial
// file, an upload from its stored session), and what lands is the source, byte for byte.
#include <gtest/gtest.h>

#include <fstream>

#include "support/byte_units.h"
#include "workers/restart_bench.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::md5_hex;
using testing::MiB;
using testing::RestartBench;

// Puts `bytes` on the fake's Drive as "big" and stores a queued download of it; returns its target.
fs::path queue_download(RestartBench& r, const std::string& task_id, const std::string& bytes) {
  r.fake.put_item({.id = "big",
                   .name = "big.bin",
                   .parents = {"root"},
                   .size = bytes.size(),
                   .md5_checksum = md5_hex(bytes)});
  r.fake.seed_file_content("big", bytes);
  const fs::path target = r.data.path() / "downloads" / "big.bin";
  upsert_transfer(*r.db, TransferTask{.id = task_id,
                                      .direction = TransferDirection::Download,
                                      .status = TransferStatus::Queued,
                                      .file_name = "big.bin",
                                      .local_path = target.string(),
                                      .drive_file_id = "big",
                                      .md5_checksum = md5_hex(bytes),
                                      .total_bytes = bytes.size()});
  return target;
}

struct Progress {
  std::size_t chunks = 0;
  std::size_t completed = 0;
  std::uint64_t downloaded = 0;
};

TEST(DownloaderRestart, KilledProcessesResumeToTheRightBytes) {
  AppSettings settings = default_settings();
  settings.downloadStreams = 4;
  RestartBench r(settings);
  const std::uint64_t size = 24 * MiB + 123;
  const std::string bytes = testing::random_bytes(size, 11);
  const fs::path target = queue_download(r, "restart-task", bytes);
  r.fake.set_bandwidth_cap(2 * MiB);
  auto progress = [&] {
    Progress p;
    for (const auto& c :
         r.db->with_lock([](sqlite3* conn) { return load_chunk_plan(conn, "restart-task"); })) {
      ++p.chunks;
      p.completed += c.completed ? 1 : 0;
      p.downloaded += c.downloaded;
    }
    return p;
  };

  // Kill points: the plan saved with bytes still in flight, about a third, about two thirds.
  const std::function<bool(const Progress&)> kill_points[] = {
      [](const Progress& p) { return p.chunks > 0; },
      [](const Progress& p) { return p.chunks > 0 && p.completed * 3 >= p.chunks; },
      [](const Progress& p) { return p.chunks > 0 && p.completed * 3 >= p.chunks * 2; },
  };
  for (const auto& reached : kill_points) {
    ASSERT_TRUE(r.kill_when([&] { return reached(progress()); }));
    EXPECT_NE(r.stored_status(), "completed");
  }

  const Progress before_last = progress();
  r.fake.clear_requests();
  r.fake.set_bandwidth_cap(0);
  r.kill_when([&] { return r.stored_status() == "completed"; });
  ASSERT_EQ(r.stored_status(), "completed");

  EXPECT_EQ(testing::read_file(target), bytes);
  EXPECT_FALSE(fs::exists(target.string() + kPartialSuffix));
  std::uint64_t asked = 0;
  for (const auto& request : r.fake.requests()) {
    if (const auto range = testing::asked_range(request)) asked += range->last - range->first + 1;
  }
  EXPECT_LE(asked, size - before_last.downloaded);
}

// Killed while the first request's answer is held back and the other stream has fetched every
// other byte, the held piece's second half included: the chunk's row counts only its prefix, so
// the next process fetches the rest of that chunk and nothing else.
TEST(DownloaderRestart, AKillWhileAChunkHasAGapLosesNoByte) {
  AppSettings settings = default_settings();
  settings.downloadStreams = 2;
  RestartBench r(settings);
  const std::uint64_t chunk = 8 * MiB;
  const std::uint64_t size = 8 * chunk;
  const std::string bytes = testing::random_bytes(size, 12);
  r.fake.push_fault("GET /drive/v3/files/big", {.delay = std::chrono::seconds(20)});
  const fs::path target = queue_download(r, "gap-task", bytes);
  auto rows = [&] {
    return r.db->with_lock([](sqlite3* conn) { return load_chunk_plan(conn, "gap-task"); });
  };
  // The first shares cut chunk 0 in two 4 MiB pieces; one is held, and half of it is taken over.
  auto held_and_half_answered = [&]() -> std::optional<testing::AskedRange> {
    std::optional<testing::AskedRange> held;
    for (const auto& request : r.fake.requests()) {
      const auto range = testing::asked_range(request);
      if (range && request.status == 0 && range->last < chunk) held = range;
    }
    if (!held) return std::nullopt;
    for (const auto& request : r.fake.requests()) {
      const auto range = testing::asked_range(request);
      if (range && request.status == 206 && range->first == held->first + 2 * MiB &&
          range->last == held->last)
        return held;
    }
    return std::nullopt;
  };
  std::optional<testing::AskedRange> held;
  std::optional<std::chrono::steady_clock::time_point> seen_at;
  ASSERT_TRUE(r.kill_when([&] {
    if (!seen_at && (held = held_and_half_answered())) seen_at = std::chrono::steady_clock::now();
    // Time for the stream to write what it was sent.
    return seen_at && std::chrono::steady_clock::now() - *seen_at > std::chrono::milliseconds(500);
  }));
  ASSERT_TRUE(held);
  const auto at_kill = rows();
  ASSERT_EQ(at_kill.size(), 8u);
  EXPECT_FALSE(at_kill[0].completed);
  EXPECT_EQ(at_kill[0].downloaded, held->first);  // never the bytes past the gap
  for (std::size_t i = 1; i < at_kill.size(); ++i) EXPECT_TRUE(at_kill[i].completed) << i;

  r.fake.clear_requests();
  r.kill_when([&] { return r.stored_status("gap-task") == "completed"; });
  ASSERT_EQ(r.stored_status("gap-task"), "completed");
  EXPECT_EQ(testing::read_file(target), bytes);
  EXPECT_FALSE(fs::exists(target.string() + kPartialSuffix));
  bool from_gap = false;
  for (const auto& request : r.fake.requests()) {
    const auto range = testing::asked_range(request);
    if (!range) continue;
    from_gap |= range->first == held->first;
    EXPECT_GE(range->first, held->first);
    EXPECT_LT(range->last, chunk);
  }
  EXPECT_TRUE(from_gap);
}

TEST(UploaderRestart, KilledProcessesGoOnWithTheStoredSession) {
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 4;
  settings.adaptiveChunking = false;
  RestartBench r(settings);
  const std::uint64_t size = 20 * MiB + 77;
  const std::string bytes = testing::random_bytes(size, 13);
  const fs::path source = r.data.path() / "big.bin";
  std::ofstream(source, std::ios::binary) << bytes;
  r.fake.set_upload_bandwidth_cap(4 * MiB);
  upsert_transfer(*r.db, TransferTask{.id = "restart-task",
                                      .direction = TransferDirection::Upload,
                                      .status = TransferStatus::Queued,
                                      .file_name = "big.bin",
                                      .local_path = source.string(),
                                      .drive_parent_id = "root",
                                      .total_bytes = size});
  auto transferred = [&] {
    return r.db->with_lock([](sqlite3* conn) {
      Statement s(conn, "SELECT transferred_bytes FROM transfers WHERE id = 'restart-task'");
      return s.step() ? static_cast<std::uint64_t>(s.integer(0)) : std::uint64_t{0};
    });
  };
  auto stored_session = [&] {
    return r.db->with_lock([](sqlite3* conn) {
      Statement s(conn, "SELECT resumable_uri FROM transfers WHERE id = 'restart-task'");
      return s.step() && s.optional_text(0).has_value();
    });
  };
  // Killed once the session is stored, then after an acknowledged chunk, then after another.
  ASSERT_TRUE(r.kill_when(stored_session));
  ASSERT_TRUE(r.kill_when([&] { return transferred() >= 4 * MiB; }));
  ASSERT_TRUE(r.kill_when([&] { return transferred() >= 8 * MiB; }));
  EXPECT_NE(r.stored_status(), "completed");

  r.fake.set_upload_bandwidth_cap(0);
  r.kill_when([&] { return r.stored_status() == "completed"; });
  ASSERT_EQ(r.stored_status(), "completed");
  const auto sessions = r.fake.upload_sessions();
  ASSERT_EQ(sessions.size(), 1u);  // every process went on with the one stored session
  ASSERT_TRUE(sessions.front().file_id);
  const auto stored = r.fake.file_content(*sessions.front().file_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, bytes);
}

}  // namespace
}  // namespace zephlane
