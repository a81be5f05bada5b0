/*
 * Tests the zip job end to end. compress_and_enqueue_upload checks a request on the calling
 * thread, then builds the archive in the background. It reports zip:progress events and finally
 * queues the archive as an upload on the transfer engine. The helpers filter a
 * RecordingEventSink's events and poll until a job's latest event is final. The fixture builds a
 * ZipJobContext from the CoreFixture with a temporary home and data folder. Custom sinks cancel
 * the job or sign out from inside emit, so cancellation and session races happen at known points
 * in the job.
 */
#include "local/zip_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "core/error.h"
#include "engine/transfer_listing.h"
#include "local/archive_path.h"
#include "support/core_fixture.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::CoreFixture;
using testing::TempDir;

// Creates the parent folders first so nested test paths work; binary mode makes the file size
// exactly size bytes of fill.
void write_file(const fs::path& path, std::size_t size, char fill = 'x') {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// Keeps only zip:progress payloads, in recorded order; other events such as transfer:update are
// dropped.
std::vector<Json> zip_events(const RecordingEventSink& sink) {
  std::vector<Json> out;
  for (const auto& [name, payload] : sink.events()) {
    if (name == "zip:progress") out.push_back(payload);
  }
  return out;
}

// Any status but "compressing" counts as final; the tests expect completed, failed or cancelled
// here.
bool is_final(const Json& event) {
  return event["status"] != "compressing";
}

// The job's events once its final one has arrived.
std::vector<Json> wait_for_final(const RecordingEventSink& sink, const std::string& job_id) {
  // Polls every 5 ms for up to 30 s, re-filtering all events by jobId each pass, so events from an
  // earlier job on the same sink never satisfy the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<Json> mine;
    for (const Json& e : zip_events(sink)) {
      if (e["jobId"] == job_id) mine.push_back(e);
    }
    if (!mine.empty() && is_final(mine.back())) return mine;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A timeout is a non-fatal failure returning no events, which the callers'
  // ASSERT_FALSE(events.empty()) then stops on.
  ADD_FAILURE() << "no final zip:progress for " << job_id;
  return {};
}

class ZipJobTest : public ::testing::Test {
 protected:
  // Events default to the fixture's sink; data_dir is the "data" folder under the fixture, where
  // the tests later look for temp_archives/<id>.
  ZipJobContext context(std::shared_ptr<EventSink> events = nullptr) {
    return {.registry = core.state->zip_jobs,
            .engine = core.state->engine,
            .events = events ? events : core.events,
            .data_dir = core.dir.path() / "data",
            .home = home.path()};
  }
  // The engine's transfer list, used to see what, if anything, a job queued.
  Json queued_uploads() { return list_transfers(*core.state->engine); }

  CoreFixture core;
  TempDir home;
  // Source files live apart from home so that home holds only what the job writes.
  TempDir inputs;
};

TEST_F(ZipJobTest, RequestsRefusedBeforeAnythingStarts) {
  const std::string name_text =
      "Tên file nén .zip không hợp lệ (không được chứa ký tự đặc biệt như / \\ : * ? \" < > | hoặc kết thúc "
      "bằng dấu chấm).";
  struct Case {
    ZipRequest request;
    std::optional<fs::path> home;
    std::string message;
  };
  // The first case has both empty paths and a bad name yet expects the empty-selection message, so
  // the paths check runs before the name check. The last case keeps a local copy with a blank
  // local_dir and no home.
  const std::vector<Case> cases = {
      {{.paths = {}, .archive_name = "bad/"},
       home.path(),
       "Vui lòng chọn ít nhất 1 tệp hoặc thư mục để nén."},
      {{.paths = {"/a"}, .archive_name = "  \t "}, home.path(), name_text},
      {{.paths = {"/a"}, .archive_name = "ends."}, home.path(), name_text},
      {{.paths = {"/a"}, .archive_name = "a/b"}, home.path(), name_text},
      {{.paths = {"/a"}, .archive_name = "ok", .keep_local_copy = true, .local_dir = "  "},
       std::nullopt,
       "Không xác định được thư mục lưu file nén."},
  };
  for (const Case& c : cases) {
    ZipJobContext ctx = context();
    // Only the last case clears home, which is what leaves no folder to store the kept archive in.
    ctx.home = c.home;
    try {
      compress_and_enqueue_upload(ctx, c.request);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
      EXPECT_EQ(e.payload(), c.message);
    }
  }
  // Refused requests emit no progress and create nothing under home, not even a Downloads folder.
  EXPECT_TRUE(zip_events(*core.events).empty());
  EXPECT_FALSE(fs::exists(home.path() / "Downloads"));
}

TEST_F(ZipJobTest, ArchiveFileNames) {
  // A ".zip" ending is matched without regard to case and kept as written; any other name gets
  // ".zip" appended, e.g. "a.zip.bak" becomes "a.zip.bak.zip" and "zip" becomes "zip.zip".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"photos", "photos.zip"},       {"photos.ZIP", "photos.ZIP"}, {"a.Zip", "a.Zip"},
      {"a.zip.bak", "a.zip.bak.zip"}, {"zip", "zip.zip"},           {".zip", ".zip"},
      {"Ảnh.zip", "Ảnh.zip"},
  };
  for (const auto& [given, wanted] : cases) EXPECT_EQ(archive_file_name(given), wanted) << given;
}

TEST_F(ZipJobTest, KeptArchiveNamesNeverClash) {
  const fs::path folder = home.path() / "out";
  write_file(folder / "photos.zip", 3);
  write_file(folder / "photos (1).zip", 3);
  fs::create_symlink(folder / "missing-target", folder / "photos (2).zip");
  // photos.zip and photos (1).zip exist and (2) is a dangling link, so the first pick is (3). The
  // second pick sees (3) already held by its empty reservation file and gets (4).
  ReservedArchive first = unique_archive_path(folder, "photos.zip");
  ReservedArchive second = unique_archive_path(folder, "photos.zip");
  // A dangling link counts as taken and is left alone; each pick holds its name at once.
  EXPECT_EQ(first.path, folder / "photos (3).zip");
  EXPECT_EQ(second.path, folder / "photos (4).zip");
  EXPECT_TRUE(fs::is_symlink(folder / "photos (2).zip"));
  EXPECT_FALSE(fs::exists(folder / "missing-target"));
  // A reservation is an empty file created at the chosen path.
  EXPECT_EQ(fs::file_size(first.path), 0u);
  EXPECT_EQ(unique_archive_path(folder, ".zip").path, folder / ".zip");
  // The bare ".zip" is free the first time; once reserved, the next pick numbers it as ".zip
  // (1).zip".
  EXPECT_EQ(unique_archive_path(folder, ".zip").path, folder / ".zip (1).zip");

  // A reservation is released only while it is still the same empty file.
  release_reservation(first);
  EXPECT_FALSE(fs::exists(first.path));
  // Writing 5 bytes makes the file no longer the empty reservation, so the release below leaves it
  // in place.
  write_file(second.path, 5);
  release_reservation(second);
  EXPECT_TRUE(fs::exists(second.path));

  // A folder that does not exist yet: the plain name, unreserved; the build creates the folder.
  ReservedArchive fresh = unique_archive_path(folder / "new", "photos.zip");
  EXPECT_EQ(fresh.path, folder / "new" / "photos.zip");
  EXPECT_FALSE(fresh.reserved);
}

TEST_F(ZipJobTest, AllNumberedNamesTakenFallsBackToAnId) {
  const fs::path folder = home.path() / "full";
  fs::create_directories(folder);
  write_file(folder / "a.zip", 0);
  // Takes every number from 1 to 9999, so no numbered name is left for the call below.
  for (int n = 1; n <= 9999; ++n) {
    std::ofstream(folder / ("a (" + std::to_string(n) + ").zip"));
  }
  const std::string name = unique_archive_path(folder, "a.zip").path.filename();
  // The fallback is "a-", a 36-character id, then ".zip": 2 + 36 + 4 = 42 characters, with ".zip"
  // starting at index 38.
  ASSERT_EQ(name.size(), 2 + 36 + 4) << name;
  EXPECT_EQ(name.substr(0, 2), "a-");
  EXPECT_EQ(name.substr(38), ".zip");
}

TEST_F(ZipJobTest, CompletedJobQueuesItsKeptArchive) {
  write_file(inputs.path() / "one.txt", 1000, 'a');
  write_file(inputs.path() / "two.txt", 2000, 'b');
  const fs::path out = home.path() / "kept";
  // The existing bundle.zip forces the "(1)" suffix; the name "  bundle " and the padded local_dir
  // are trimmed before use, as the event fields show.
  write_file(out / "bundle.zip", 1);
  const std::string id = compress_and_enqueue_upload(
      context(), {.paths = {(inputs.path() / "one.txt").string(), (inputs.path() / "two.txt").string()},
                  .archive_name = "  bundle ",
                  .compression_level = "balanced",
                  .keep_local_copy = true,
                  .local_dir = " " + out.string() + " ",
                  .drive_parent_id = "folder-7"});
  const std::vector<Json> events = wait_for_final(*core.events, id);
  ASSERT_GE(events.size(), 3u);
  for (const Json& e : events) {
    EXPECT_EQ(e["archiveName"], "bundle (1).zip");
    EXPECT_EQ(e["keepLocalCopy"], true);
    EXPECT_EQ(e["localDir"], out.string());
  }
  // The first event comes before sizes are known: total 0 and no current file. The final totals
  // are 1000 + 2000 = 3000 bytes over 2 files.
  EXPECT_EQ(events.front()["totalBytes"], 0);
  EXPECT_EQ(events.front()["currentFile"], nullptr);
  const Json& last = events.back();
  EXPECT_EQ(last["status"], "completed");
  EXPECT_EQ(last["processedBytes"], 3000);
  EXPECT_EQ(last["totalBytes"], 3000);
  EXPECT_EQ(last["filesDone"], 2);
  EXPECT_EQ(last["totalFiles"], 2);
  EXPECT_EQ(last["error"], nullptr);

  const auto tasks = queued_uploads();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["localPath"], (out / "bundle (1).zip").string());
  EXPECT_EQ(tasks[0]["driveParentId"], "folder-7");
  EXPECT_EQ(tasks[0]["status"], "queued");
  EXPECT_GT(fs::file_size(out / "bundle (1).zip"), 0u);
  // A finished job leaves the registry, so the later cancel finds nothing to act on.
  EXPECT_FALSE(core.state->zip_jobs->find(id));
  // A cancel after the job ended changes nothing.
  cancel_zip_job(*core.state->zip_jobs, id);
  EXPECT_EQ(queued_uploads().size(), 1u);
}

TEST_F(ZipJobTest, TemporaryArchiveGoesIntoItsJobFolder) {
  write_file(inputs.path() / "a.bin", 10);
  const std::string id =
      compress_and_enqueue_upload(context(), {.paths = {(inputs.path() / "a.bin").string()},
                                              .archive_name = "x",
                                              .compression_level = "store",
                                              .local_dir = "/ignored/here"});
  const auto events = wait_for_final(*core.events, id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], "completed");
  EXPECT_EQ(events.back()["localDir"], "/ignored/here");
  // The temporary archive lives in a folder named by the job id under data/temp_archives.
  const fs::path archive = core.dir.path() / "data" / "temp_archives" / id / "x.zip";
  EXPECT_TRUE(fs::is_regular_file(archive));
  const auto tasks = queued_uploads();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["localPath"], archive.string());
  // With no drive_parent_id given, the upload targets "root".
  EXPECT_EQ(tasks[0]["driveParentId"], "root");
}

// Cancels its job as soon as the builder reports a file in progress.
class JobCancellingSink final : public EventSink {
 public:
  explicit JobCancellingSink(std::shared_ptr<ZipJobRegistry> registry) : registry_(std::move(registry)) {}
  void emit(const std::string& event, const Json& payload) override {
    // Cancels only once currentFile is a string, i.e. while the builder is inside a file. Padding
    // the id with a space and a newline expects cancel_zip_job to trim it.
    if (event == "zip:progress" && payload["currentFile"].is_string()) {
      cancel_zip_job(*registry_, " " + payload["jobId"].get<std::string>() + "\n");
    }
    // Records after cancelling, so the recorded order still matches the emitted order.
    recorded.emit(event, payload);
  }
  RecordingEventSink recorded;

 private:
  std::shared_ptr<ZipJobRegistry> registry_;
};

TEST_F(ZipJobTest, CancelMidFileRemovesTheArchiveAndQueuesNothing) {
  // Random letters of a small alphabet: many short matches, the slowest work for the top level, so
  // the file takes long enough to be reported from inside.
  {
    std::mt19937 random(7);
    // 4 << 20 is 4,194,304 bytes; a fixed seed keeps the content the same on every run, and
    // random() & 3 picks one of the four letters.
    std::string bytes(4 << 20, '\0');
    for (char& c : bytes) c = "acgt"[random() & 3];
    std::ofstream(inputs.path() / "big.bin", std::ios::binary) << bytes;
  }
  auto sink = std::make_shared<JobCancellingSink>(core.state->zip_jobs);
  // One sink serves both runs; wait_for_final separates them by job id.
  for (bool keep : {false, true}) {
    const std::string id =
        compress_and_enqueue_upload(context(sink), {.paths = {(inputs.path() / "big.bin").string()},
                                                    .archive_name = "big",
                                                    .compression_level = "max",
                                                    .keep_local_copy = keep,
                                                    .local_dir = (home.path() / "kept").string()});
    const auto events = wait_for_final(sink->recorded, id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["status"], "cancelled");
    // A job cancelled mid-file counts no bytes done, though the total still covers the whole
    // input.
    EXPECT_EQ(events.back()["processedBytes"], 0);
    EXPECT_EQ(events.back()["totalBytes"], 4 << 20);
    EXPECT_EQ(events.back()["error"], nullptr);
    EXPECT_FALSE(fs::exists(core.dir.path() / "data" / "temp_archives" / id)) << keep;
  }
  // The kept copy is removed on cancel as well as the temporary folder.
  EXPECT_FALSE(fs::exists(home.path() / "kept" / "big.zip"));
  EXPECT_TRUE(queued_uploads().empty());
}

// Signs out as soon as the job reports that it compresses, as a user could while it runs.
class SigningOutSink final : public EventSink {
 public:
  explicit SigningOutSink(std::shared_ptr<auth::TokenStore> tokens) : tokens_(std::move(tokens)) {}
  void emit(const std::string& event, const Json& payload) override {
    // Clears the tokens on the first "compressing" event, before the archive can be queued.
    if (event == "zip:progress" && payload["status"] == "compressing") tokens_->clear_cached_tokens();
    recorded.emit(event, payload);
  }
  RecordingEventSink recorded;

 private:
  std::shared_ptr<auth::TokenStore> tokens_;
};

TEST_F(ZipJobTest, AJobWhoseSessionEndsBeforeItsArchiveIsQueuedQueuesNothing) {
  write_file(inputs.path() / "s.txt", 5);
  const auto tokens =
      std::make_shared<auth::TokenStore>(core.db, core.dir.path() / "data", nullptr, nullptr, core.clock, "");
  auto sink = std::make_shared<SigningOutSink>(tokens);
  for (bool keep : {false, true}) {
    // Sets the tokens again for each run because the previous run's sink cleared them.
    tokens->set_cached_tokens({"tok", "refresh", 4102444800, "Bearer"}, "a@x.com");
    ZipJobContext ctx = context(sink);
    ctx.tokens = tokens;
    std::string id;
    {
      // The guard is held only across the call, so the job starts inside this session. The
      // sign-out during compressing then makes it fail with kZipSessionEndedText.
      auth::SessionGuard command(tokens->session());  // as the command's thread runs it
      id = compress_and_enqueue_upload(ctx, {.paths = {(inputs.path() / "s.txt").string()},
                                             .archive_name = "s",
                                             .keep_local_copy = keep,
                                             .local_dir = (home.path() / "kept").string()});
    }
    const auto events = wait_for_final(sink->recorded, id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["status"], "failed");
    EXPECT_EQ(events.back()["error"], kZipSessionEndedText);
    EXPECT_FALSE(fs::exists(core.dir.path() / "data" / "temp_archives" / id)) << keep;
  }
  // Only the keep run writes kept/s.zip, and that copy survives the failure while the temporary
  // folder does not.
  EXPECT_TRUE(fs::is_regular_file(home.path() / "kept" / "s.zip")) << "a copy the user asked to keep stays";
  EXPECT_TRUE(queued_uploads().empty());
}

// Signs out from another thread while the archive is being queued (as the queue announces its
// task), and waits a while for the sign-out to land.
class SigningOutWhileQueuedSink final : public EventSink {
 public:
  explicit SigningOutWhileQueuedSink(std::shared_ptr<auth::TokenStore> tokens) : tokens_(std::move(tokens)) {}
  void emit(const std::string& event, const Json&) override {
    // Acts on the first transfer:update only; once sign_out holds a future, later updates return
    // at once.
    if (event != "transfer:update" || sign_out.valid()) return;
    sign_out = std::async(std::launch::async, [tokens = tokens_] { tokens->clear_cached_tokens(); });
    // Waits up to 300 ms inside emit, i.e. while the queuing step is still running; the test
    // expects the sign-out not to finish in that time.
    landed_meanwhile = sign_out.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
  }
  std::future<void> sign_out;
  bool landed_meanwhile = false;

 private:
  std::shared_ptr<auth::TokenStore> tokens_;
};

// The check that the session lasts and the queuing are one step: a sign-out that comes meanwhile
// lands once the archive is queued, never between the check and the queue.
TEST_F(ZipJobTest, ASignOutWhileTheArchiveIsQueuedLandsOnceItIsQueued) {
  write_file(inputs.path() / "q.txt", 5);
  const auto tokens =
      std::make_shared<auth::TokenStore>(core.db, core.dir.path() / "data", nullptr, nullptr, core.clock, "");
  tokens->set_cached_tokens({"tok", "refresh", 4102444800, "Bearer"}, "a@x.com");
  auto queue = std::make_shared<SigningOutWhileQueuedSink>(tokens);
  ZipJobContext ctx = context();
  // A separate offline engine whose events go to the queue sink, so its transfer:update reaches
  // it, while zip events still go to the fixture's sink.
  ctx.engine = std::make_shared<TransferEngine>(core.db, zephlane::testing::offline_pool(),
                                                default_settings(), core.clock, EngineParts{.events = queue});
  ctx.tokens = tokens;
  std::string id;
  {
    auth::SessionGuard command(tokens->session());
    id = compress_and_enqueue_upload(ctx,
                                     {.paths = {(inputs.path() / "q.txt").string()}, .archive_name = "q"});
  }
  const auto events = wait_for_final(*core.events, id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], "completed");
  // The future is valid only if the engine announced a queued task.
  ASSERT_TRUE(queue->sign_out.valid()) << "nothing was queued";
  EXPECT_FALSE(queue->landed_meanwhile) << "the session changed while the archive was being queued";
  // Waits for the sign-out to finish and rethrows anything it threw.
  queue->sign_out.get();
}

TEST_F(ZipJobTest, FailedBuildsAndHandOvers) {
  // Nothing usable: the builder's error, totals 0, the reserved name and the job folder gone.
  fs::create_symlink(inputs.path(), inputs.path() / "link");
  for (bool keep : {false, true}) {
    const std::string id =
        compress_and_enqueue_upload(context(), {.paths = {(inputs.path() / "link").string()},
                                                .archive_name = "none",
                                                .keep_local_copy = keep,
                                                .local_dir = home.path().string()});
    const auto events = wait_for_final(*core.events, id);
    // Exactly two events: the starting report and the failure.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back()["status"], "failed");
    EXPECT_EQ(events.back()["error"],
              "Dữ liệu đầu vào không hợp lệ: Không tìm thấy tệp hoặc thư mục hợp lệ để nén.");
    EXPECT_EQ(events.back()["totalFiles"], 0);
    EXPECT_FALSE(fs::exists(core.dir.path() / "data" / "temp_archives" / id));
  }
  // The reservation made for the keep run is removed when the build fails.
  EXPECT_FALSE(fs::exists(home.path() / "none.zip"));

  // The queue refuses the archive: "failed" with the full counts, and the archive stays.
  write_file(inputs.path() / "f.txt", 7);
  // Dropping the transfers table lets the build succeed but makes queuing fail with a database
  // error.
  core.db->with_lock([](sqlite3* conn) { exec_sql(conn, "DROP TABLE transfers"); });
  const std::string id = compress_and_enqueue_upload(
      context(), {.paths = {(inputs.path() / "f.txt").string()}, .archive_name = "kept-on-failure"});
  const auto events = wait_for_final(*core.events, id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], "failed");
  EXPECT_EQ(events.back()["processedBytes"], 7);
  EXPECT_EQ(events.back()["filesDone"], 1);
  EXPECT_TRUE(events.back()["error"].get<std::string>().starts_with("Lỗi cơ sở dữ liệu"))
      << events.back()["error"];
  // After a queue failure the built archive stays in the job folder.
  EXPECT_TRUE(fs::exists(core.dir.path() / "data" / "temp_archives" / id / "kept-on-failure.zip"));
}

TEST_F(ZipJobTest, CommandsThroughTheDispatcher) {
  write_file(inputs.path() / "d.txt", 4);
  // The dispatcher takes camelCase keys; a null driveParentId is accepted.
  const CommandReply started =
      core.call("compress_and_enqueue_upload", {{"paths", {(inputs.path() / "d.txt").string()}},
                                                {"archiveName", "d"},
                                                {"compressionLevel", "max"},
                                                {"keepLocalCopy", false},
                                                {"driveParentId", nullptr}});
  ASSERT_TRUE(started.ok) << started.value;
  const std::string id = started.value.get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  // 36 characters with '4' at index 14 is the layout of a version-4 UUID in text form.
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(wait_for_final(*core.events, id).back()["status"], "completed");
  // Cancelling a finished job and an unknown id both reply ok with a null value.
  for (const Json& job_id : {Json(id), Json("unknown")}) {
    const CommandReply cancelled = core.call("cancel_zip_job", {{"jobId", job_id}});
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, nullptr);
  }
  // Without archiveName, compressionLevel and keepLocalCopy the command is refused.
  const CommandReply missing = core.call("compress_and_enqueue_upload", {{"paths", Json::array()}});
  EXPECT_FALSE(missing.ok);
  const CommandReply empty = core.call("compress_and_enqueue_upload", {{"paths", Json::array()},
                                                                       {"archiveName", "x"},
                                                                       {"compressionLevel", "max"},
                                                                       {"keepLocalCopy", false}});
  // With all fields present, the empty paths reach the job's own check, and the reply carries its
  // message behind the invalid-input prefix.
  EXPECT_EQ(empty.value, "Dữ liệu đầu vào không hợp lệ: Vui lòng chọn ít nhất 1 tệp hoặc thư mục để nén.");
}

}  // namespace
}  // namespace zephlane
