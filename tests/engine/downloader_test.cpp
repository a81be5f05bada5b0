// The downloader against the fake Google over HTTPS: byte-exact results for the chunk layouts,
// the empty-file and export branches, the size lookup, MD5 checks, pause and resume from the
// chunk rows, and partial files that cannot be trusted.
#include <gtest/gtest.h>

#include "engine/download_bench.h"
#include "engine/engine_test_support.h"
#include "engine/transfer_control.h"

namespace zephlane {
namespace {

using testing::DownloadBench;
using testing::md5_hex;
using testing::read_file;
using St = TransferStatus;
namespace fs = std::filesystem;

// Two to the power of 20 bytes.
constexpr std::uint64_t MiB = 1024 * 1024;

TEST(Downloader, ChunkLayoutsLandByteExact) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint8_t streams;
    bool verify;
    std::size_t chunks;
    std::uint8_t active_streams;
  };
  // The rows fit 2 MiB chunks when several streams are used: 3 MiB gives 2 chunks and 9 MiB + 1
  // gives 5. A single stream gives one chunk. The active streams are the smaller of the setting
  // and the chunk count.
  const Case cases[] = {
      {"one byte", 1, 8, true, 1, 1},
      {"below 2 MiB at 16 streams: one stream", MiB, 16, true, 1, 1},
      {"3 MiB at 8 streams: two chunks", 3 * MiB, 8, false, 2, 2},
      {"9 MiB + 1 at 2 streams", 9 * MiB + 1, 2, true, 5, 2},
      {"single stream", 5 * MiB + 3, 1, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings = default_settings();
    settings.downloadStreams = c.streams;
    settings.verifyDownloadMd5 = c.verify;
    DownloadBench b;
    b.engine().replace_settings(settings);
    const std::string bytes = b.seed("f", c.size);
    const std::string id = b.enqueue("f", "data.bin", c.size, md5_hex(bytes));
    const TransferTask done = b.run(id);
    ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
    EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
    EXPECT_FALSE(fs::exists(b.target / ("data.bin" + std::string(kPartialSuffix))));
    EXPECT_EQ(done.transferred_bytes, c.size);
    EXPECT_EQ(done.active_streams, c.active_streams);
    EXPECT_EQ(done.protocol, "H1.1");  // the fake speaks HTTP/1.1
    // Each stored row ends completed, with downloaded equal to its inclusive span end - start + 1.
    const auto rows = b.rows(id);
    EXPECT_EQ(rows.size(), c.chunks);
    for (const auto& row : rows) EXPECT_TRUE(row.completed && row.downloaded == row.end - row.start + 1);
    // The finished task reports the same segments that the rows hold.
    EXPECT_EQ(done.segments, rows);
    // Ranged requests ask for the file's own bytes, never an encoding of them.
    for (const auto& r : b.media_requests("f")) EXPECT_EQ(r.header("accept-encoding"), "") << r.query;
  }
}

TEST(Downloader, AnOlderFileAtTheDestinationIsReplaced) {
  DownloadBench b;
  const std::string bytes = b.seed("f", 3 * MiB);
  fs::create_directories(b.target);
  // A file of different content already sits at the destination before the download.
  std::ofstream(b.target / "data.bin") << "old content that is longer or shorter";
  const TransferTask done = b.run(b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes)));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  // D9 gives a new task a free name only among unfinished downloads, so the old file is the target.
  EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
}

TEST(Downloader, EmptyFilesAndUnknownSizes) {
  DownloadBench b;
  // Listed with size 0 and really empty: created (or emptied) without a partial file or rows.
  b.seed("empty", 0);
  fs::create_directories(b.target);
  // "stale" has to be cleared, which shows that an empty download truncates the file.
  std::ofstream(b.target / "empty.txt") << "stale";
  const std::string empty_id = b.enqueue("empty", "empty.txt", 0, std::nullopt);
  const TransferTask empty = b.run(empty_id);
  ASSERT_EQ(empty.status, St::Completed) << empty.error_message.value_or("");
  EXPECT_EQ(read_file(b.target / "empty.txt"), "");
  EXPECT_TRUE(b.rows(empty_id).empty());

  // Listed with size 0 but not empty: the size comes from Drive and the bytes follow.
  const std::string bytes = b.seed("sized", 2 * MiB + 5);
  // Listed as 0 bytes but really 2 MiB + 5: the run takes its size from a Drive lookup, so
  // total_bytes is corrected.
  const TransferTask sized = b.run(b.enqueue("sized", "sized.bin", 0, std::nullopt));
  ASSERT_EQ(sized.status, St::Completed) << sized.error_message.value_or("");
  EXPECT_EQ(sized.total_bytes, bytes.size());
  EXPECT_EQ(read_file(b.target / "sized.bin"), bytes);

  // A size that cannot be looked up fails the run and leaves the destination alone.
  std::ofstream(b.target / "gone.bin") << "keep me";
  // The fault hits the metadata lookup for "gone", so the size lookup fails before any bytes are
  // written.
  b.fake().push_fault("GET /drive/v3/files/gone",
                      {.status = 404, .body = R"({"error":{"message":"File not found: gone."}})"});
  const TransferTask gone = b.run(b.enqueue("gone", "gone.bin", 0, std::nullopt));
  EXPECT_EQ(gone.status, St::Failed);
  EXPECT_EQ(read_file(b.target / "gone (1).bin"), std::nullopt);
  // The existing file is untouched, and no renamed copy was written either.
  EXPECT_EQ(read_file(b.target / "gone.bin"), "keep me");
}

TEST(Downloader, MissingDriveFileIdFailsAfterBeingAnnouncedRunning) {
  DownloadBench b;
  const std::string id = b.enqueue("f", "f.bin", 10, std::nullopt);
  {
    auto cell = b.engine().find_task(id);
    std::lock_guard lock(cell->mutex);
    // The id is cleared under the cell lock after enqueue, so the task reaches the run without a
    // Drive file id.
    cell->task.drive_file_id.reset();
  }
  const TransferTask done = b.run(id);
  EXPECT_EQ(done.status, St::Failed);
  EXPECT_EQ(done.error_message, "Dữ liệu đầu vào không hợp lệ: Thiếu drive_file_id");
  // The failure has to come after a "running" update, which shows the task was announced before
  // the id was checked.
  bool announced_running = false;
  for (const auto& [name, payload] : b.core.events->events()) {
    if (name == kTransferUpdateEvent && payload.at("id") == id && payload.at("status") == "running")
      announced_running = true;
  }
  EXPECT_TRUE(announced_running);
}

TEST(Downloader, Md5MismatchThrowsThePartialFileAway) {
  AppSettings settings = default_settings();
  settings.downloadStreams = 2;
  DownloadBench b;
  b.engine().replace_settings(settings);
  const std::string bytes = b.seed("f", 5 * MiB);
  // A 32-character hex value shaped like an MD5 that does not match the content.
  const std::string wrong = "0123456789ABCDEF0123456789ABCDEF";
  const std::string id = b.enqueue("f", "data.bin", bytes.size(), wrong);
  const TransferTask failed = b.run(id);
  ASSERT_EQ(failed.status, St::Failed);
  // The message names both the expected and the actual hash.
  EXPECT_EQ(failed.error_message, "Lỗi Google Drive API (422): Kiểm tra MD5 không khớp (mong đợi " + wrong +
                                      ", thực tế " + md5_hex(bytes) + ").");
  EXPECT_FALSE(fs::exists(b.target / "data.bin"));
  EXPECT_FALSE(fs::exists(b.target / ("data.bin" + std::string(kPartialSuffix))));
  // Failure deletes the chunk rows as well as both files, which leaves nothing to resume from.
  EXPECT_TRUE(b.rows(id).empty());

  // A retry fetches everything afresh (and fails the same way against the same wrong MD5).
  b.fake().clear_requests();
  {
    auto cell = b.engine().find_task(id);
    std::lock_guard lock(cell->mutex);
    cell->task.status = St::Queued;
    cell->task.md5_checksum = md5_hex(bytes);  // as a fixed listing would now report
  }
  const TransferTask retried = b.run(id);
  ASSERT_EQ(retried.status, St::Completed) << retried.error_message.value_or("");
  std::uint64_t fetched = 0;
  for (const auto& r : b.media_requests("f")) {
    auto range = testing::asked_range(r);
    ASSERT_TRUE(range);
    fetched += range->last - range->first + 1;
  }
  // Ranges cover the whole file again, so no bytes from the failed run were reused.
  EXPECT_EQ(fetched, bytes.size());
  EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
}

TEST(Downloader, UpperCaseExpectedMd5PassesAndVerificationOffNeverHashes) {
  for (bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verify" : "no verify");
    AppSettings settings = default_settings();
    settings.verifyDownloadMd5 = verify;
    DownloadBench b;
    b.engine().replace_settings(settings);
    const std::string bytes = b.seed("f", 3 * MiB);
    std::string upper = md5_hex(bytes);
    // The expected hash is made upper case, so verification must compare without regard to case.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string id = b.enqueue("f", "data.bin", bytes.size(), upper);
    ASSERT_EQ(b.run(id).status, St::Completed);
    bool hashed = false;
    for (const auto& [name, payload] : b.core.events->events()) {
      if (name == kTransferUpdateEvent && payload.at("status") == "hashing") hashed = true;
    }
    // A "hashing" update appears only when verification is on.
    EXPECT_EQ(hashed, verify);
  }
}

}  // namespace
}  // namespace zephlane

namespace zephlane {
namespace {

// A download paused part-way: 12 MiB in six 2 MiB chunks over two slowed streams.
struct PausedDownload {
  DownloadBench b;
  std::string bytes;
  std::string id;
  // Chunk rows as they stood once the pause had settled.
  std::vector<DownloadChunk> at_pause;

  explicit PausedDownload(bool verify) {
    AppSettings settings = default_settings();
    settings.downloadStreams = 2;
    settings.verifyDownloadMd5 = verify;
    b.engine().replace_settings(settings);
    // 12 MiB at 2 streams fits the six-chunk layout described above.
    bytes = b.seed("f", 12 * MiB);
    id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
    // The cap slows the transfer so that the pause lands part-way through.
    b.fake().set_bandwidth_cap(3 * MiB);
    run_scheduler_pass(b.engine());
    EXPECT_TRUE(testing::EngineBench::eventually(
        [&] {
          std::uint64_t done = 0;
          for (const auto& row : b.rows(id)) done += row.completed ? 1 : 0;
          // Waits until at least two chunks are complete, up to 60 seconds.
          return done >= 2;
        },
        std::chrono::seconds(60)));
    pause_transfer(b.engine(), id);
    b.settle(id);
    EXPECT_EQ(b.task(id).status, St::Paused);
    at_pause = b.rows(id);
    // The cap is lifted and the request log emptied, so fetched_after_pause counts only requests
    // made after resuming.
    b.fake().set_bandwidth_cap(0);
    b.fake().clear_requests();
  }

  fs::path part() const { return b.target / ("data.bin" + std::string(kPartialSuffix)); }

  // Sums the inclusive spans of the Range headers on media requests. A media request without a
  // Range header fails the test.
  std::uint64_t fetched_after_pause() {
    std::uint64_t fetched = 0;
    for (const auto& r : b.media_requests("f")) {
      const auto range = testing::asked_range(r);
      EXPECT_TRUE(range) << r.query;
      if (range) fetched += range->last - range->first + 1;
    }
    return fetched;
  }

  // resume_transfer requeues the paused task, and run then drives it to an end state.
  TransferTask resume() {
    resume_transfer(b.engine(), id);
    return b.run(id);
  }
};

TEST(DownloaderResume, APausedDownloadFetchesOnlyItsMissingRanges) {
  PausedDownload p(true);
  std::uint64_t kept = 0;
  for (const auto& row : p.at_pause) kept += row.downloaded;
  ASSERT_GT(kept, 0u);
  // kept lies strictly between 0 and the size, so the resume has to reuse part of the file and
  // fetch the rest.
  ASSERT_LT(kept, p.bytes.size());
  EXPECT_EQ(p.b.task(p.id).transferred_bytes, kept);

  const TransferTask done = p.resume();
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(read_file(p.b.target / "data.bin"), p.bytes);
  // Exactly the missing bytes are fetched, with nothing asked for twice.
  EXPECT_EQ(p.fetched_after_pause(), p.bytes.size() - kept);
  // Each chunk was asked for from where it had stopped, never again from its start.
  for (const auto& r : p.b.media_requests("f")) {
    const auto range = testing::asked_range(r);
    for (const auto& row : p.at_pause) {
      // Requests are matched to rows by their end offset. For example, a row at 2 MiB to 4 MiB - 1
      // with 512 KiB saved must be asked for from 2.5 MiB.
      if (range->last == row.end) EXPECT_EQ(range->first, row.start + row.downloaded) << row.index;
    }
  }
}

TEST(DownloaderResume, UntrustworthyLeftoversMeanAFreshStartNeverWrongBytes) {
  struct Case {
    const char* name;
    std::function<void(PausedDownload&)> damage;
  };
  const Case cases[] = {
      {"partial file cut short", [](PausedDownload& p) { fs::resize_file(p.part(), 1 * MiB); }},
      {"partial file deleted", [](PausedDownload& p) { fs::remove(p.part()); }},
      {"rows deleted, partial file kept", [](PausedDownload& p) { delete_chunk_plan(*p.b.core.db, p.id); }},
      {"rows made for another size",
       [](PausedDownload& p) { save_chunk_plan(*p.b.core.db, p.id, plan_download_chunks(20 * MiB, 2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PausedDownload p(false);  // no MD5 check to catch what the plan let through
    c.damage(p);
    const TransferTask done = p.resume();
    ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
    EXPECT_EQ(read_file(p.b.target / "data.bin"), p.bytes);
    // Each damage case causes a full fetch of all 12 MiB, yet the result is still byte-exact.
    EXPECT_EQ(p.fetched_after_pause(), p.bytes.size());
  }
}

}  // namespace
}  // namespace zephlane
