// The downloader against the fake Google over HTTPS: byte-exact results for the chunk layouts,
// the empty-file and export branches, the size lookup, MD5 checks, pause and resume from the
// chunk rows, and partial files that cannot be trusted.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "engine/engine_test_support.h"
#include "engine/transfer_control.h"
#include "support/byte_units.h"
#include "workers/transfer_bench.h"

namespace zephlane {
namespace {

using testing::md5_hex;
using testing::read_file;
using testing::TransferBench;
using St = TransferStatus;
namespace fs = std::filesystem;

using testing::MiB;

// A failed MD5 check's text, as the user reads it.
std::string md5_mismatch(const std::string& expected, const std::string& actual) {
  return "Lỗi Google Drive API (422): Kiểm tra MD5 không khớp (mong đợi " + expected + ", thực tế " + actual +
         ").";
}

TEST(Downloader, ChunkLayoutsLandByteExact) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint8_t streams;
    bool verify;
    std::size_t chunks;
    std::uint8_t active_streams;
  };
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
    TransferBench b;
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
    const auto rows = b.rows(id);
    EXPECT_EQ(rows.size(), c.chunks);
    for (const auto& row : rows) EXPECT_TRUE(row.completed && row.downloaded == row.end - row.start + 1);
    EXPECT_EQ(done.segments, rows);
    // Ranged requests ask for the file's own bytes, never an encoding of them.
    for (const auto& r : b.media_requests("f")) EXPECT_EQ(r.header("accept-encoding"), "") << r.query;
  }
}

TEST(Downloader, AnOlderFileAtTheDestinationIsReplaced) {
  TransferBench b;
  const std::string bytes = b.seed("f", 3 * MiB);
  fs::create_directories(b.target);
  std::ofstream(b.target / "data.bin") << "old content that is longer or shorter";
  const TransferTask done = b.run(b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes)));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  // A new task gets a free name only among unfinished downloads, so the old file is the target.
  EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
}

TEST(Downloader, EmptyFilesAndUnknownSizes) {
  TransferBench b;
  // Listed with size 0 and really empty: created (or emptied) without a partial file or rows.
  b.seed("empty", 0);
  fs::create_directories(b.target);
  std::ofstream(b.target / "empty.txt") << "stale";
  const std::string empty_id = b.enqueue("empty", "empty.txt", 0, std::nullopt);
  const TransferTask empty = b.run(empty_id);
  ASSERT_EQ(empty.status, St::Completed) << empty.error_message.value_or("");
  EXPECT_EQ(read_file(b.target / "empty.txt"), "");
  EXPECT_TRUE(b.rows(empty_id).empty());

  // Listed with size 0 but not empty: the size comes from Drive and the bytes follow.
  const std::string bytes = b.seed("sized", 2 * MiB + 5);
  const TransferTask sized = b.run(b.enqueue("sized", "sized.bin", 0, std::nullopt));
  ASSERT_EQ(sized.status, St::Completed) << sized.error_message.value_or("");
  EXPECT_EQ(sized.total_bytes, bytes.size());
  EXPECT_EQ(read_file(b.target / "sized.bin"), bytes);

  // A size that cannot be looked up fails the run and leaves the destination alone.
  std::ofstream(b.target / "gone.bin") << "keep me";
  b.fake().push_fault("GET /drive/v3/files/gone",
                      {.status = 404, .body = R"({"error":{"message":"File not found: gone."}})"});
  const TransferTask gone = b.run(b.enqueue("gone", "gone.bin", 0, std::nullopt));
  EXPECT_EQ(gone.status, St::Failed);
  EXPECT_EQ(read_file(b.target / "gone (1).bin"), std::nullopt);
  EXPECT_EQ(read_file(b.target / "gone.bin"), "keep me");
}

TEST(Downloader, MissingDriveFileIdFailsAfterBeingAnnouncedRunning) {
  TransferBench b;
  const std::string id = b.enqueue("f", "f.bin", 10, std::nullopt);
  {
    auto cell = b.engine().find_task(id);
    std::lock_guard lock(cell->mutex);
    cell->task.drive_file_id.reset();
  }
  const TransferTask done = b.run(id);
  EXPECT_EQ(done.status, St::Failed);
  EXPECT_EQ(done.error_message, "Dữ liệu đầu vào không hợp lệ: Thiếu drive_file_id");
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
  TransferBench b;
  b.engine().replace_settings(settings);
  const std::string bytes = b.seed("f", 5 * MiB);
  const std::string wrong = "0123456789ABCDEF0123456789ABCDEF";
  const std::string id = b.enqueue("f", "data.bin", bytes.size(), wrong);
  const TransferTask failed = b.run(id);
  ASSERT_EQ(failed.status, St::Failed);
  EXPECT_EQ(failed.error_message, md5_mismatch(wrong, md5_hex(bytes)));
  EXPECT_FALSE(fs::exists(b.target / "data.bin"));
  EXPECT_FALSE(fs::exists(b.target / ("data.bin" + std::string(kPartialSuffix))));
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
  EXPECT_EQ(fetched, bytes.size());
  EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
}

TEST(Downloader, UpperCaseExpectedMd5PassesAndVerificationOffNeverHashes) {
  for (bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verify" : "no verify");
    AppSettings settings = default_settings();
    settings.verifyDownloadMd5 = verify;
    TransferBench b;
    b.engine().replace_settings(settings);
    const std::string bytes = b.seed("f", 3 * MiB);
    std::string upper = md5_hex(bytes);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string id = b.enqueue("f", "data.bin", bytes.size(), upper);
    ASSERT_EQ(b.run(id).status, St::Completed);
    bool hashed = false;
    for (const auto& [name, payload] : b.core.events->events()) {
      if (name == kTransferUpdateEvent && payload.at("status") == "hashing") hashed = true;
    }
    EXPECT_EQ(hashed, verify);
  }
}

// The digest is computed while the streams write; a wrong expected MD5 makes the task report it.
TEST(DownloaderMd5, TheDigestIsThatOfTheServedBytesForEveryLayout) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint8_t streams;
  };
  const Case cases[] = {
      {"0 bytes", 0, 8},
      {"1 byte", 1, 8},
      {"one chunk", MiB + 17, 8},
      {"many chunks, odd end", 21 * MiB + 5, 4},
  };
  const std::string wrong = "0123456789abcdef0123456789abcdef";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings = default_settings();
    settings.downloadStreams = c.streams;
    TransferBench b;
    b.engine().replace_settings(settings);
    const std::string bytes = b.seed("f", c.size, 7, wrong);
    const TransferTask failed = b.run(b.enqueue("f", "data.bin", c.size, wrong));
    ASSERT_EQ(failed.status, St::Failed);
    EXPECT_EQ(failed.error_message, md5_mismatch(wrong, md5_hex(bytes)));
    EXPECT_FALSE(fs::exists(b.target / "data.bin"));
  }
}

TEST(DownloaderMd5, ACorruptedServedByteIsCaughtAndThePartialFileDropped) {
  AppSettings settings = default_settings();
  settings.downloadStreams = 4;
  TransferBench b;
  b.engine().replace_settings(settings);
  const std::string bytes = b.seed("f", 20 * MiB);
  std::string served = bytes;
  served[13 * MiB + 4321] ^= 0x01;  // inside a chunk the hasher reaches while others still run
  b.fake().seed_file_content("f", served);
  const std::string id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
  const TransferTask failed = b.run(id);
  ASSERT_EQ(failed.status, St::Failed);
  EXPECT_EQ(failed.error_message, md5_mismatch(md5_hex(bytes), md5_hex(served)));
  EXPECT_FALSE(fs::exists(b.target / "data.bin"));
  EXPECT_FALSE(fs::exists(b.target / ("data.bin" + std::string(kPartialSuffix))));
  EXPECT_TRUE(b.rows(id).empty());
}

std::uint64_t bytes_read_by_this_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// With the check on, each byte is read back once, while the streams write; with it off, none is.
TEST(DownloaderMd5, TheFileIsReadBackOnceWithTheCheckAndNeverWithout) {
  const std::uint64_t size = 48 * MiB;
  std::uint64_t read_back[2] = {};
  for (bool verify : {false, true}) {
    AppSettings settings = default_settings();
    settings.verifyDownloadMd5 = verify;
    settings.downloadStreams = 4;
    TransferBench b;
    b.engine().replace_settings(settings);
    const std::string bytes = b.seed("f", size);
    const std::string id = b.enqueue("f", "data.bin", size, md5_hex(bytes));
    const std::uint64_t before = bytes_read_by_this_process();
    ASSERT_EQ(b.run(id).status, St::Completed);
    read_back[verify] = bytes_read_by_this_process() - before;
    EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
  }
  // Everything else the run reads (sockets, the database) is about the same both times and far
  // smaller.
  EXPECT_LT(read_back[0], size / 4);
  EXPECT_GE(read_back[1], size);
  EXPECT_GT(read_back[1] - read_back[0], size - size / 16);
  EXPECT_LT(read_back[1] - read_back[0], size + size / 4);
}

// How many of `requests` ask for the second half of the first one's range, from its middle.
std::size_t second_halves_of_first(const std::vector<fakes::LoggedRequest>& requests) {
  if (requests.empty()) return 0;
  const auto held = testing::asked_range(requests.front());
  if (!held) return 0;
  const std::uint64_t middle = held->first + (held->last + 1 - held->first) / 2;
  std::size_t halves = 0;
  for (const auto& r : requests) {
    const auto range = testing::asked_range(r);
    if (range && range->first == middle && range->last == held->last) ++halves;
  }
  return halves;
}

// A stream with nothing left to take splits a running piece: here the first request's answer is
// held back while the other stream fetches everything else, then takes the second half of it.
TEST(DownloaderTail, AnIdleStreamTakesTheSecondHalfOfAHeldBackPiece) {
  AppSettings settings = default_settings();
  settings.downloadStreams = 2;
  TransferBench b;
  b.engine().replace_settings(settings);
  const std::string bytes = b.seed("f", 64 * MiB);  // eight 8 MiB chunks
  // Held until the split has been asked for (at most 120 s), however long the rest takes on a
  // loaded machine.
  auto gate = std::make_shared<fakes::Gate>();
  b.fake().push_fault("GET /drive/v3/files/f", {.gate = gate});
  std::jthread opener([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (second_halves_of_first(b.media_requests("f")) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gate->open();
  });
  const std::string id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
  const TransferTask done = b.run(id);
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
  const auto rows = b.rows(id);
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& row : rows) EXPECT_TRUE(row.completed && row.downloaded == row.end - row.start + 1);
  EXPECT_EQ(done.segments, rows);

  const auto requests = b.media_requests("f");
  ASSERT_FALSE(requests.empty());
  const auto held = testing::asked_range(requests.front());
  ASSERT_TRUE(held);
  for (const auto& r : requests) ASSERT_TRUE(testing::asked_range(r)) << r.query;
  // Another request asked for the held piece's second half, from a page boundary, and only once.
  EXPECT_EQ((held->first + (held->last + 1 - held->first) / 2) % 4096, 0u);
  EXPECT_EQ(second_halves_of_first(requests), 1u);
}

}  // namespace
}  // namespace zephlane

namespace zephlane {
namespace {

// A download paused part-way: 12 MiB in six 2 MiB chunks over two slowed streams.
struct PausedDownload {
  TransferBench b;
  std::string bytes;
  std::string id;
  std::vector<DownloadChunk> at_pause;

  explicit PausedDownload(bool verify) {
    AppSettings settings = default_settings();
    settings.downloadStreams = 2;
    settings.verifyDownloadMd5 = verify;
    b.engine().replace_settings(settings);
    bytes = b.seed("f", 12 * MiB);
    id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
    b.fake().set_bandwidth_cap(3 * MiB);
    run_scheduler_pass(b.engine());
    EXPECT_TRUE(testing::EngineBench::eventually(
        [&] {
          std::uint64_t done = 0;
          for (const auto& row : b.rows(id)) done += row.completed ? 1 : 0;
          return done >= 2;
        },
        std::chrono::seconds(60)));
    pause_transfer(b.engine(), id);
    b.settle(id);
    EXPECT_EQ(b.task(id).status, St::Paused);
    at_pause = b.rows(id);
    b.fake().set_bandwidth_cap(0);
    b.fake().clear_requests();
  }

  fs::path part() const { return b.target / ("data.bin" + std::string(kPartialSuffix)); }

  std::uint64_t fetched_after_pause() {
    std::uint64_t fetched = 0;
    for (const auto& r : b.media_requests("f")) {
      const auto range = testing::asked_range(r);
      EXPECT_TRUE(range) << r.query;
      if (range) fetched += range->last - range->first + 1;
    }
    return fetched;
  }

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
  ASSERT_LT(kept, p.bytes.size());
  EXPECT_EQ(p.b.task(p.id).transferred_bytes, kept);

  const TransferTask done = p.resume();
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(read_file(p.b.target / "data.bin"), p.bytes);
  EXPECT_EQ(p.fetched_after_pause(), p.bytes.size() - kept);
  // Each chunk was asked for from where it had stopped, never again from its start.
  for (const auto& r : p.b.media_requests("f")) {
    const auto range = testing::asked_range(r);
    for (const auto& row : p.at_pause) {
      if (range->last == row.end) {
        EXPECT_EQ(range->first, row.start + row.downloaded) << row.index;
      }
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
    EXPECT_EQ(p.fetched_after_pause(), p.bytes.size());
  }
}

}  // namespace
}  // namespace zephlane

namespace zephlane {
namespace {

// The HTTP/3 slots hold a client that cannot reach the fake (it does not trust the test CA), as a
// QUIC path that fails would: the first send of each stream falls back to HTTP/2 and the switch
// holds for every later request.
TEST(DownloaderHttp3, AnUnreachableQuicPathFallsBackToHttp2ForGood) {
  std::ostringstream log_lines;
  log::LogConfig config;
  config.filter = *log::Filter::parse_strict("warn");
  config.color = false;
  log::install_for_tests(config, log_lines);
  {
    AppSettings settings = default_settings();
    settings.enableHttp3 = true;
    settings.downloadStreams = 2;
    TransferBench b;
    http::HttpClientPool pool = b.drive().pool();
    pool.h3 = {http::HttpClient::build(http::h2_client_settings({}))};
    pool.http3_usable = std::make_shared<std::atomic<bool>>(true);
    b.use_pool(pool, b.fake().drive_api_url());
    b.engine().replace_settings(settings);

    const std::string bytes = b.seed("f", 5 * MiB);
    const TransferTask done = b.run(b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes)));
    ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
    EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
    EXPECT_FALSE(pool.http3_usable->load());
    EXPECT_EQ(done.protocol, "H1.1");

    auto warnings = [&] {
      const std::string text = log_lines.str();
      std::size_t n = 0;
      const std::string warning = "HTTP/3 QUIC không khả dụng, tự động fallback sang HTTP/2: ";
      for (auto at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
      return n;
    };
    const std::size_t first_download = warnings();
    EXPECT_GE(first_download, 1u);
    EXPECT_LE(first_download, 2u);  // at most one per stream

    // Once switched, a later download goes straight to HTTP/2: no further warning.
    const std::string more = b.seed("g", 3 * MiB, 9);
    ASSERT_EQ(b.run(b.enqueue("g", "more.bin", more.size(), md5_hex(more))).status, St::Completed);
    EXPECT_EQ(warnings(), first_download);
  }
  log::reset_for_tests();
}

}  // namespace
}  // namespace zephlane

namespace zephlane {
namespace {

using testing::Route;

// Scripted misbehaviour of the media route: every case completes with the source's bytes or
// fails with its own text, never with wrong bytes. Run directly and through Caddy (HTTP/2).
class DownloaderFaults : public ::testing::TestWithParam<Route> {};

TEST_P(DownloaderFaults, CompleteRightOrFailWithTheirText) {
  using RA = fakes::RangeAnswer;
  const std::string not_found = R"({"error":{"code":404,"message":"File not found."}})";
  struct Case {
    const char* name;
    std::vector<fakes::Fault> faults;
    const char* failure;  // none: completes
  };
  auto times = [](std::size_t n, fakes::Fault f) { return std::vector<fakes::Fault>(n, f); };
  const Case cases[] = {
      {"503 twice", times(2, {.status = 503, .body = "{}"}), nullptr},
      {"401 once: refreshed and sent again", {{.status = 401, .body = "{}"}}, nullptr},
      {"404", {{.status = 404, .body = not_found}}, "Lỗi Google Drive API (404): File not found."},
      {"500 on every send", times(12, {.status = 500, .body = "{}"}), "Lỗi Google Drive API (500)"},
      {"connection reset after 100 kB", times(2, {.truncate_after = 100'000}), nullptr},
      {"short 206", times(3, {.range_answer = RA::Short}), nullptr},
      {"one empty 206", {{.range_answer = RA::Empty}}, nullptr},
      {"empty 206 six times in a row", times(12, {.range_answer = RA::Empty}), "phản hồi không có dữ liệu"},
      {"oversized 206", times(2, {.range_answer = RA::Oversized}), nullptr},
      // Either stream's later range may be the one answered whole, so the offset is not fixed.
      {"200 to a range after byte 0", times(2, {.range_answer = RA::Whole200}),
       "Máy chủ trả về toàn bộ tệp thay vì đoạn từ byte "},
      {"206 at another offset", times(2, {.range_answer = RA::WrongOffset}),
       "Máy chủ trả về sai đoạn dữ liệu"},
      {"gzip label on plain bytes", times(2, {.corrupt_encoding = true}), nullptr},
  };
  AppSettings settings = default_settings();
  settings.downloadStreams = 2;
  settings.verifyDownloadMd5 = false;  // the bytes must be right without the check
  TransferBench b(GetParam());
  b.engine().replace_settings(settings);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own per case, so faults one case left unused never reach the next.
    const std::string file = "f" + std::to_string(n++);
    const std::string bytes = b.seed(file, 5 * MiB, n);
    for (const auto& fault : c.faults) b.fake().push_fault("GET /drive/v3/files/" + file, fault);
    const TransferTask done = b.run(b.enqueue(file, file + ".bin", bytes.size(), md5_hex(bytes)));
    if (c.failure == nullptr) {
      ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
      EXPECT_EQ(read_file(b.target / (file + ".bin")), bytes);
    } else {
      ASSERT_EQ(done.status, St::Failed);
      EXPECT_NE(done.error_message.value_or("").find(c.failure), std::string::npos) << *done.error_message;
      EXPECT_FALSE(fs::exists(b.target / (file + ".bin")));
    }
  }
}

// The bench's transfer clients with a stall guard of `stall` instead of a minute.
void shorten_stall_guard(TransferBench& b, std::chrono::milliseconds stall) {
  http::ClientSettings settings =
      http::h2_client_settings(b.caddy ? testing::caddy_roots(*b.caddy) : http::testing::test_ca_roots());
  settings.stall_timeout = stall;
  http::HttpClientPool pool = b.drive().pool();
  pool.h2 = {http::HttpClient::build(settings)};
  pool.h3 = pool.h2;
  b.use_pool(pool, b.drive().base_url());
}

// Each piece's answer brings its last byte and then breaks off: the piece has all it asked for, so
// nothing more is asked, least of all the byte after it (past the file's end for the last piece).
TEST_P(DownloaderFaults, AnAnswerThatBreaksOffAfterItsLastByteHasBroughtThePiece) {
  const struct {
    const char* name;
    fakes::Fault fault;
  } cases[] = {
      {"reset", {.announce_extra_byte = true}},
      {"stall past the guard", {.announce_extra_byte = true, .stall_before_close = std::chrono::seconds(6)}},
  };
  AppSettings settings = default_settings();
  settings.downloadStreams = 2;  // two pieces of 2 MiB, one per stream
  TransferBench b(GetParam());
  shorten_stall_guard(b, std::chrono::seconds(2));
  b.engine().replace_settings(settings);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "f" + std::to_string(n++);
    const std::string bytes = b.seed(file, 4 * MiB, n);
    for (int i = 0; i < 2; ++i) b.fake().push_fault("GET /drive/v3/files/" + file, c.fault);
    const std::string id = b.enqueue(file, file + ".bin", bytes.size(), md5_hex(bytes));
    const TransferTask done = b.run(id);
    ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
    EXPECT_EQ(read_file(b.target / (file + ".bin")), bytes);
    const auto rows = b.rows(id);
    ASSERT_EQ(rows.size(), 2u);
    const auto requests = b.media_requests(file);
    EXPECT_EQ(requests.size(), rows.size());
    for (const auto& r : requests) {
      const auto range = testing::asked_range(r);
      ASSERT_TRUE(range) << r.query;
      const bool in_a_piece = std::any_of(rows.begin(), rows.end(), [&](const DownloadChunk& row) {
        return range->first <= range->last && row.start <= range->first && range->last <= row.end;
      });
      EXPECT_TRUE(in_a_piece) << r.header("range");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, DownloaderFaults, ::testing::Values(Route::Direct, Route::ViaCaddy),
                         [](const auto& info) {
                           return info.param == Route::Direct ? "Direct" : "ViaCaddy";
                         });

TEST(DownloaderViaCaddy, SpeaksHttp2AndLandsByteExact) {
  TransferBench b(Route::ViaCaddy);
  const std::string bytes = b.seed("f", 9 * MiB + 7);
  const TransferTask done = b.run(b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes)));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(read_file(b.target / "data.bin"), bytes);
  EXPECT_EQ(done.protocol, "H2");
}

}  // namespace
}  // namespace zephlane

namespace zephlane {
namespace {

TEST(DownloaderExport, WorkspaceFilesAreExportedStraightIntoPlace) {
  constexpr const char* kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  struct Case {
    const char* name;
    std::vector<fakes::Fault> faults;
  };
  const Case cases[] = {
      {"clean", {}},
      {"503 first", {{.status = 503, .body = "{}"}}},
      // A body that breaks off is asked for again from the start: the file is emptied, not appended to.
      {"broken body first", {{.truncate_after = 70'000}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferBench b;
    const std::string id = "doc" + std::to_string(n++);
    const std::string bytes = testing::random_bytes(300'000, 5);
    b.fake().put_item(
        {.id = id, .name = "Plan", .mime_type = "application/vnd.google-apps.document", .parents = {"root"}});
    b.fake().seed_file_content(id, bytes);
    for (const auto& fault : c.faults) b.fake().push_fault("GET /drive/v3/files/" + id + "/export", fault);
    const std::string task_id =
        b.enqueue(id, "Plan", 0, std::nullopt, "application/vnd.google-apps.document");
    const TransferTask done = b.run(task_id);
    ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
    EXPECT_EQ(read_file(b.target / "Plan.docx"), bytes);
    EXPECT_EQ(done.total_bytes, bytes.size());
    EXPECT_EQ(done.transferred_bytes, bytes.size());
    EXPECT_FALSE(fs::exists(b.target / ("Plan.docx" + std::string(kPartialSuffix))));
    EXPECT_TRUE(b.rows(task_id).empty());
    const auto requests = b.fake().requests();
    const auto last = std::find_if(requests.rbegin(), requests.rend(), [&](const auto& r) {
      return r.path == "/drive/v3/files/" + id + "/export";
    });
    ASSERT_NE(last, requests.rend());
    EXPECT_EQ(drive::testing::query_params(last->query),
              (std::vector<std::pair<std::string, std::string>>{{"mimeType", kDocx}}));
  }
}

TEST(DownloaderControl, CancellingDeletesThePartialFileAndLeavesNoDestination) {
  AppSettings settings = default_settings();
  settings.downloadStreams = 2;
  TransferBench b;
  b.engine().replace_settings(settings);
  const std::string bytes = b.seed("f", 8 * MiB);
  const std::string id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
  b.fake().set_bandwidth_cap(1 * MiB);
  run_scheduler_pass(b.engine());
  const fs::path part = b.target / ("data.bin" + std::string(kPartialSuffix));
  ASSERT_TRUE(testing::EngineBench::eventually([&] { return fs::exists(part); }));
  cancel_transfer(b.engine(), id);
  b.settle(id);
  EXPECT_EQ(b.task(id).status, St::Cancelled);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(b.target / "data.bin"));
}

}  // namespace
}  // namespace zephlane

namespace zephlane {
namespace {

TEST(DownloadCommands, APastedLinkBecomesADownloadThatLands) {
  TransferBench b;
  const std::string bytes = b.seed("1LinkedFileAbcdefghijKLMNOP", 3 * MiB);
  const Json created =
      b.ok("enqueue_download_from_links",
           {{"rawInput", "see https://drive.google.com/file/d/1LinkedFileAbcdefghijKLMNOP/view?usp=sharing"},
            {"targetDir", b.target.string()}});
  ASSERT_EQ(created.size(), 1u) << created.dump();
  EXPECT_EQ(created.at(0).at("fileName"), "1LinkedFileAbcdefghijKLMNOP.bin");
  const TransferTask done = b.run(created.at(0).at("id").get<std::string>());
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(read_file(b.target / "1LinkedFileAbcdefghijKLMNOP.bin"), bytes);
}

TEST(DownloadCommands, ArgumentsOfTheWrongShapeAreRefusedBeforeAnythingIsQueued) {
  TransferBench b;
  for (const Json& args :
       {Json{{"items", "f"}}, Json{{"items", Json::array({{{"fileId", "f"}}})}}, Json::object()}) {
    SCOPED_TRACE(args.dump());
    EXPECT_FALSE(b.error("enqueue_downloads", args).empty());
  }
  EXPECT_FALSE(b.error("enqueue_download_from_links", {{"rawInput", 5}}).empty());
  EXPECT_TRUE(b.engine().snapshot().empty());
}

}  // namespace
}  // namespace zephlane
