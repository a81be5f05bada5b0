// The uploader against the fake Google's upload endpoints: the stored bytes equal the source for
// every way of sending, the duplicate skip, chunk sizes, and a session that survives partial
// acknowledgements, lost answers, expiry and pauses, never completing without Drive's final
// answer.
#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/transfer_control.h"
#include "support/byte_units.h"
#include "workers/resumable_upload.h"
#include "workers/transfer_bench.h"

namespace zephlane {
namespace {

using testing::md5_hex;
using testing::TransferBench;
using St = TransferStatus;
namespace fs = std::filesystem;

using testing::MiB;

// A request counts as a one-shot multipart upload when it is a POST whose query string contains
// uploadType=multipart anywhere, so the other query parameters and their order do not matter.
bool is_multipart(const fakes::LoggedRequest& r) {
  return r.method == "POST" && r.query.find("uploadType=multipart") != std::string::npos;
}
// A POST with uploadType=resumable is the request that opens a resumable session; the tests expect
// at most one of these per upload, even when a chunk fails.
bool is_session_start(const fakes::LoggedRequest& r) {
  return r.method == "POST" && r.query.find("uploadType=resumable") != std::string::npos;
}
// Keeps the Content-Range of each PUT that carries data, in the order it was logged. A range
// containing '*' is a status query that asks the server how much it holds, so it is dropped. A 10
// MiB file sent in 4 MiB chunks yields "bytes 0-4194303/10485760" and then two more ranges.
std::vector<std::string> chunk_ranges(const std::vector<fakes::LoggedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) {
    const std::string range = r.header("content-range");
    if (r.method == "PUT" && !range.empty() && range.find('*') == std::string::npos) out.push_back(range);
  }
  return out;
}

// Chunks of 4 MiB from start to end.
AppSettings fixed_small_chunks() {
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 4;
  // With adaptive sizing off, every chunk stays at 4 MiB. The fault cases below depend on these
  // fixed boundaries.
  settings.adaptiveChunking = false;
  return settings;
}

// Checks the result against the fake Drive: the task completed, and the file it names exists under
// root with the expected name, exactly the source bytes and a matching transferred count. An
// ASSERT failure here returns from this helper only, and the calling test goes on.
void expect_stored(TransferBench& b, const TransferTask& done, const std::string& bytes,
                   const std::string& name) {
  // The task's error message is streamed into the failure so a broken upload shows why it failed.
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  ASSERT_TRUE(done.drive_file_id);
  const auto item = b.fake().item(*done.drive_file_id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, name);
  EXPECT_EQ(item->parents, std::vector<std::string>{"root"});
  const auto stored = b.fake().file_content(*done.drive_file_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, bytes);
  EXPECT_EQ(done.transferred_bytes, bytes.size());
}

// The cases sit on the boundary between the two ways of sending. 5 MiB is 5,242,880 bytes and
// still goes as one multipart request, while one byte more opens a session. An empty file also
// goes through a session.
TEST(Uploader, EveryWayOfSendingStoresTheSourceBytes) {
  struct Case {
    const char* name;
    std::size_t size;
    bool multipart;
  };
  const Case cases[] = {
      {"1 byte: one multipart request", 1, true},
      {"exactly 5 MiB: still one request", 5'242'880, true},
      {"5 MiB + 1: a resumable session", 5'242'881, false},
      {"empty: a session closed by an empty PUT", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferBench b;
    const fs::path file = b.core.dir.path() / "up" / "data.bin";
    const std::string bytes = b.write_local(file, c.size);
    const TransferTask done = b.run(b.enqueue_upload(file));
    expect_stored(b, done, bytes, "data.bin");
    const auto requests = b.upload_requests();
    // Each case uses exactly one of the two paths, and only a session leaves a resumable URI on
    // the task.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), is_multipart), c.multipart ? 1 : 0);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), is_session_start), c.multipart ? 0 : 1);
    EXPECT_EQ(done.resumable_uri.has_value(), !c.multipart);
    // The empty file's closing PUT carries no data range, so no chunk range is recorded for it.
    if (c.size == 0) {
      EXPECT_TRUE(chunk_ranges(requests).empty());
    }
  }
}

TEST(Uploader, ChunksFollowTheSettingAndStayFixedWithoutAdaptiveSizing) {
  AppSettings settings = default_settings();
  // Setting 2 MiB here checks that the chunk size is raised to the 4 MiB floor.
  settings.uploadChunkMb = 2;  // below the smallest: 4 MiB
  settings.adaptiveChunking = false;
  TransferBench b;
  b.engine().replace_settings(settings);
  const fs::path file = b.core.dir.path() / "ten.bin";
  const std::string bytes = b.write_local(file, 10 * MiB);
  const TransferTask done = b.run(b.enqueue_upload(file));
  expect_stored(b, done, bytes, "ten.bin");
  // 10 MiB is 10,485,760 bytes, which splits into two full 4 MiB chunks and a 2 MiB remainder
  // ending at byte 10,485,759.
  EXPECT_EQ(chunk_ranges(b.upload_requests()),
            (std::vector<std::string>{"bytes 0-4194303/10485760", "bytes 4194304-8388607/10485760",
                                      "bytes 8388608-10485759/10485760"}));
  // The task reports the chunk size it actually used, 4 MiB, rather than the 2 MiB that was
  // requested.
  EXPECT_EQ(done.chunk_size_bytes, 4 * MiB);
}

TEST(Uploader, SessionTroubleIsRecoveredFromTheServersOwnCount) {
  struct Case {
    const char* name;
    std::vector<fakes::Fault> faults;  // on the chunk PUTs, in order
  };
  const Case cases[] = {
      // The server keeps 1 MiB of the first chunk: the next chunk starts there, not at 4 MiB.
      {"partial acknowledgement", {{.ack_only = 1 * MiB}}},
      // The connection drops after 1.5 MiB, which the server kept: the resend learns where to go on.
      {"dropped mid-chunk", {{.drop_after_bytes = 3 * MiB / 2}}},
      // The final chunk arrives whole but its answer is lost: the upload completes only once the
      // server's final answer names the file.
      {"final answer lost", {{}, {}, {.drop_after_bytes = 64 * MiB}}},
      {"503 on a chunk", {{.status = 503, .body = "{}"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferBench b;
    b.engine().replace_settings(fixed_small_chunks());
    const fs::path file = b.core.dir.path() / "ten.bin";
    const std::string bytes = b.write_local(file, 10 * MiB);
    // The faults are queued in order, so each one applies to the next chunk PUT.
    for (const auto& fault : c.faults) b.fake().push_fault("PUT /upload/drive/v3/files", fault);
    const TransferTask done = b.run(b.enqueue_upload(file));
    expect_stored(b, done, bytes, "ten.bin");
    // Whatever went wrong, the upload recovers inside its first session and never opens a second
    // one.
    EXPECT_EQ(b.fake().upload_sessions().size(), 1u);
  }
}

TEST(Uploader, PartialAcknowledgementMovesTheNextChunkBack) {
  TransferBench b;
  b.engine().replace_settings(fixed_small_chunks());
  const fs::path file = b.core.dir.path() / "ten.bin";
  b.write_local(file, 10 * MiB);
  // The first chunk sends 4 MiB, but the server keeps only the first 1 MiB of it.
  b.fake().push_fault("PUT /upload/drive/v3/files", {.ack_only = 1 * MiB});
  ASSERT_EQ(b.run(b.enqueue_upload(file)).status, St::Completed);
  const auto ranges = chunk_ranges(b.upload_requests());
  ASSERT_GE(ranges.size(), 2u);
  // The second chunk restarts at the server's count, 1,048,576. It keeps the full 4 MiB size, so
  // it ends at 1,048,576 + 4,194,304 − 1 = 5,242,879.
  EXPECT_EQ(ranges[1], "bytes 1048576-5242879/10485760");
}

TEST(Uploader, APausedUploadResumesItsSessionOrStartsANewOneWhenItExpired) {
  // The same pause is tried twice: once with the saved session still valid, and once with it
  // expired.
  for (bool expire : {false, true}) {
    SCOPED_TRACE(expire ? "expired" : "kept");
    TransferBench b;
    b.engine().replace_settings(fixed_small_chunks());
    const fs::path file = b.core.dir.path() / "big.bin";
    const std::string bytes = b.write_local(file, 12 * MiB);
    const std::string id = b.enqueue_upload(file);
    // The rate cap keeps the upload running long enough for the pause to land after at least 4 MiB
    // have been sent but before the file is finished.
    b.fake().set_upload_bandwidth_cap(4 * MiB);
    run_scheduler_pass(b.engine());
    ASSERT_TRUE(testing::EngineBench::eventually([&] { return b.task(id).transferred_bytes >= 4 * MiB; },
                                                 std::chrono::seconds(60)));
    // settle waits for the worker to stop. Only after that must the task show Paused with its
    // session URI saved.
    pause_transfer(b.engine(), id);
    b.settle(id);
    ASSERT_EQ(b.task(id).status, St::Paused);
    const auto first_session = b.task(id).resumable_uri;
    ASSERT_TRUE(first_session);
    // The cap is lifted and, in the expired case, the fake answers 410 for old sessions. The log
    // is cleared so that only the resumed traffic is checked.
    b.fake().set_upload_bandwidth_cap(0);
    if (expire) b.fake().expire_upload_sessions(410);
    b.fake().clear_requests();

    resume_transfer(b.engine(), id);
    const TransferTask done = b.run(id);
    expect_stored(b, done, bytes, "big.bin");
    // A new session URI appears only when the old one had expired.
    EXPECT_EQ(done.resumable_uri != first_session, expire);
    // Only the final session's chunks: the chunk cut short by the pause can reach the log late.
    std::vector<fakes::LoggedRequest> resumed;
    for (auto& r : b.upload_requests()) {
      // Only requests whose path and query form the end of the final session URI are kept.
      if (done.resumable_uri->ends_with(r.path + "?" + r.query)) resumed.push_back(r);
    }
    const auto ranges = chunk_ranges(resumed);
    ASSERT_FALSE(ranges.empty());
    // A kept session goes on where the server stopped; an expired one starts over at byte 0.
    EXPECT_EQ(ranges.front().rfind("bytes 0-", 0) == 0, expire) << ranges.front();
  }
}

TEST(Uploader, DuplicatesAreSkippedBySizeAndMd5) {
  const std::string bytes = testing::random_bytes(1000, 9);
  const std::string md5 = md5_hex(bytes);
  std::string upper = md5;
  // This upper-case copy of the hex digest checks that MD5 values are compared without regard to
  // case.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::vector<fakes::DriveItem> existing;
    bool skip_setting;
    bool skipped;
  };
  auto item = [](std::string id, std::uint64_t size, std::optional<std::string> sum,
                 std::string mime = "application/octet-stream") {
    return fakes::DriveItem{.id = std::move(id),
                            .name = "same.bin",
                            .mime_type = std::move(mime),
                            .parents = {"root"},
                            .size = size,
                            .md5_checksum = std::move(sum)};
  };
  const Case cases[] = {
      {"same size and MD5", {item("d", 1000, md5)}, true, true},
      {"MD5 in upper case", {item("d", 1000, upper)}, true, true},
      {"another size", {item("d", 999, md5)}, true, false},
      {"no MD5 on Drive", {item("d", 1000, std::nullopt)}, true, false},
      {"another MD5", {item("d", 1000, std::string(32, '0'))}, true, false},
      {"a folder of that name", {item("d", 1000, md5, "application/vnd.google-apps.folder")}, true, false},
      {"the first of two same-named files decides",
       {item("d1", 1000, std::string(32, '0')), item("d2", 1000, md5)},
       true,
       false},
      {"the check turned off", {item("d", 1000, md5)}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings = default_settings();
    settings.skipDuplicatesMd5 = c.skip_setting;
    TransferBench b;
    b.engine().replace_settings(settings);
    for (const auto& existing : c.existing) b.fake().put_item(existing);
    const fs::path file = b.core.dir.path() / "same.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    const TransferTask done = b.run(b.enqueue_upload(file));
    EXPECT_EQ(done.status, c.skipped ? St::Skipped : St::Completed) << done.error_message.value_or("");
    // A skipped file sends no upload requests at all.
    EXPECT_EQ(b.upload_requests().empty(), c.skipped);
    if (c.skipped) {
      // The skipped task takes the existing file's ID and the local MD5, and counts all 1000 bytes
      // as transferred.
      EXPECT_EQ(done.drive_file_id, c.existing.front().id);
      EXPECT_EQ(done.md5_checksum, md5);
      EXPECT_EQ(done.transferred_bytes, 1000u);
    }
  }
}

// A row stored before views were refused as parents: the trash's copy is no duplicate, and the
// file goes nowhere.
TEST(Uploader, AStoredRowWhoseParentIsAViewFailsWithoutListingIt) {
  const std::string bytes = testing::random_bytes(1000, 9);
  TransferBench b;
  b.fake().put_item({.id = "t",
                     .name = "same.bin",
                     .mime_type = "application/octet-stream",
                     .parents = {"root"},
                     .trashed = true,
                     .size = 1000,
                     .md5_checksum = md5_hex(bytes)});
  const fs::path file = b.core.dir.path() / "same.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string id = b.enqueue_upload(file);
  {
    auto cell = b.engine().find_task(id);
    std::lock_guard lock(cell->mutex);
    // The parent is written straight into the stored task, under its mutex, after enqueueing. This
    // puts a row into the engine that enqueueing itself would not create.
    cell->task.drive_parent_id = "trash";
  }
  const TransferTask done = b.run(id);
  EXPECT_EQ(done.status, St::Failed);
  // The message must match the engine's text exactly.
  EXPECT_EQ(done.error_message.value_or(""),
            "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: trash");
  // The task fails before any upload request is sent.
  EXPECT_TRUE(b.upload_requests().empty());
}

TEST(Uploader, OneFolderListingServesManyUploadsForEightyNineSeconds) {
  TransferBench b;
  auto listings = [&] {
    std::size_t n = 0;
    // Only GETs on the files collection are counted, which is how the folder listings used for the
    // duplicate check appear.
    for (const auto& r : b.fake().requests()) n += (r.method == "GET" && r.path == "/drive/v3/files") ? 1 : 0;
    return n;
  };
  b.fake().put_item({.id = "x", .name = "other.bin", .parents = {"root"}, .size = 1, .md5_checksum = "00"});
  auto upload = [&](const std::string& name) {
    const fs::path file = b.core.dir.path() / name;
    b.write_local(file, 100);
    return b.run(b.enqueue_upload(file)).status;
  };
  // The first upload lists the folder once.
  EXPECT_EQ(upload("a.bin"), St::Completed);
  EXPECT_EQ(listings(), 1u);
  // 89 seconds later the cached listing is still used. After 91 seconds in total it is fetched
  // again, so the cache lifetime lies between those two values.
  b.core.clock->advance(std::chrono::seconds(89));
  EXPECT_EQ(upload("b.bin"), St::Completed);
  EXPECT_EQ(listings(), 1u);  // still fresh
  b.core.clock->advance(std::chrono::seconds(2));
  EXPECT_EQ(upload("c.bin"), St::Completed);
  EXPECT_EQ(listings(), 2u);
}

TEST(Uploader, TemporaryArchivesLeaveTheDiskOnceUploaded) {
  TransferBench b;
  const fs::path archive = b.core.dir.path() / kTempArchivesDir / "job-1" / "photos.zip";
  const std::string bytes = b.write_local(archive, 2000);
  const fs::path ordinary = b.core.dir.path() / "keep" / "photos.zip";
  b.write_local(ordinary, 2000, 4);
  expect_stored(b, b.run(b.enqueue_upload(archive)), bytes, "photos.zip");
  // After upload, an archive under the temporary archives folder is deleted along with its job
  // folder.
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(archive.parent_path()));
  EXPECT_EQ(b.run(b.enqueue_upload(ordinary)).status, St::Completed);
  // A file with the same name outside that folder is kept on disk after upload.
  EXPECT_TRUE(fs::exists(ordinary));
}

}  // namespace
}  // namespace zephlane
