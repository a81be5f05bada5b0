// The archive builder over real folders: which entries an archive gets and under which names,
// how each compression choice is written, the progress events, cancellation at its fixed points,
// and what is left on disk after a failure. Every archive is read back by unzip, zipinfo and
// Python's zipfile.
#include "local/zip_builder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <random>

#include <gtest/gtest.h>

#include "core/error.h"
#include "local/local_fs_support.h"
#include "local/zip_readers.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedEntry;
using testing::read_archive;
using testing::write_file;

// A seeded mt19937 makes the bytes the same on every run. Each character keeps the low byte of one
// 32-bit draw, giving data deflate cannot shrink.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// Prose-like text whose raw deflate differs between levels 6 and 9.
std::string sample_text(std::size_t size) {
  static const char* words[] = {"tệp",    "thư mục", "lưu trữ",  "nén",    "đám mây", "archive",
                                "folder", "upload",  "progress", "cancel", "zip",     "drive"};
  // The fixed seed 7 makes the text, and so its compressed sizes, the same on every run.
  std::mt19937 gen(7);
  std::string out;
  while (out.size() < size) {
    out += words[gen() % 12];
    // A sentence ends about once in nine words, and a number follows about once in five.
    out += (gen() % 9 == 0) ? ".\n" : " ";
    if (gen() % 5 == 0) out += std::to_string(gen() % 100000);
  }
  return out;
}

// Compresses in a single Z_FINISH call. windowBits -15 selects raw deflate with no zlib header or
// checksum, the form a zip deflate entry holds. deflateBound sizes the buffer so that one call
// completes. total_out is compared with an entry's compressed size.
std::size_t raw_deflate_size(const std::string& data, int level) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  const std::size_t size = s.total_out;
  deflateEnd(&s);
  return size;
}

// Folder before its contents, depth first, in the order the file system lists each folder:
// the entries a chosen folder should give, told independently of the walker. With `levels`, the
// folders that many levels down are given as empty entries, as a walk that could not enter them.
void expected_walk(const fs::path& folder, const std::string& name, std::vector<ExpectedEntry>& folders,
                   std::vector<ExpectedEntry>& files, std::size_t levels = SIZE_MAX) {
  // A folder's entry carries a trailing slash and comes before its contents.
  folders.push_back({name + "/", std::nullopt});
  // When levels reaches 0, the folder is recorded but not entered, like a folder the walk could
  // not read.
  if (levels == 0) return;
  for (const auto& child : fs::directory_iterator(folder)) {
    const std::string child_name = name + "/" + child.path().filename().string();
    // Links are checked first because is_directory and is_regular_file follow them. Pipes and
    // other special files fail both checks below and are skipped.
    if (child.is_symlink()) continue;
    if (child.is_directory()) {
      expected_walk(child.path(), child_name, folders, files, levels - 1);
    } else if (child.is_regular_file()) {
      files.push_back({child_name, child.path()});
    }
  }
}

// Cancels the build from inside one of its reports, chosen by `when`.
class CancellingSink final : public EventSink {
 public:
  explicit CancellingSink(std::function<bool(const Json&)> when) : when_(std::move(when)) {}
  void emit(const std::string& event, const Json& payload) override {
    events.push_back(payload);
    // The payload is recorded before the check, so the report that cancelled is always the last
    // one in events.
    if (when_(payload)) stop.request_stop();
  }
  std::stop_source stop;
  std::vector<Json> events;

 private:
  std::function<bool(const Json&)> when_;
};

class ZipBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds report to sink_ and cell_ under "job-1" and "a.zip", the values progress() expects.
    // Tests may replace events with a sink of their own.
    report_ = {.events = sink_, .job_id = "job-1", .archive_name = "a.zip", .cell = cell_};
  }

  // Builds into archive_ and returns the byte count the builder reports. A default-constructed
  // stop_token can never be stopped, so builds without one are not cancelled.
  std::uint64_t build(const std::vector<fs::path>& inputs, const std::string& compression = "balanced",
                      std::stop_token cancel = {}) {
    std::vector<std::string> paths;
    for (const auto& p : inputs) paths.push_back(p.string());
    return build_zip_archive(paths, archive_, compression, std::move(cancel), report_);
  }

  // If the build succeeds, records a failure and returns a placeholder Io error, so the caller's
  // checks still run and the test goes on.
  AppError build_error(const std::vector<fs::path>& inputs, const std::string& compression = "balanced",
                       std::stop_token cancel = {}) {
    try {
      build(inputs, compression, std::move(cancel));
    } catch (const AppError& e) {
      return e;
    }
    ADD_FAILURE() << "the build succeeded";
    return AppError::io("no error");
  }

  // read_archive checks the archive against expected with the external readers; problems is empty
  // when they all agree.
  void expect_archive(const std::vector<ExpectedEntry>& expected, bool deflated = true) {
    const auto report = read_archive(archive_, expected, deflated);
    EXPECT_EQ(report.problems, "");
  }

  // Unpacks the recorded events, checking that each one is named "zip:progress".
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : sink_->events()) {
      EXPECT_EQ(name, "zip:progress");
      out.push_back(payload);
    }
    return out;
  }

  testing::TempDir tmp_;
  fs::path src_ = tmp_.path() / "src";
  // "out/nested" does not exist yet, so the builder has to create the archive's folders.
  fs::path archive_ = tmp_.path() / "out" / "nested" / "a.zip";
  std::shared_ptr<RecordingEventSink> sink_ = std::make_shared<RecordingEventSink>();
  std::shared_ptr<ZipProgressCell> cell_ = std::make_shared<ZipProgressCell>();
  ZipReportContext report_;
};

// The expected progress payload for job-1 and a.zip while compressing: no error, no kept copy, and
// null for currentFile when none is given.
Json progress(std::uint64_t processed, std::uint64_t total, std::uint64_t done, std::uint64_t files,
              std::optional<std::string> current) {
  return {{"jobId", "job-1"},        {"archiveName", "a.zip"},
          {"status", "compressing"}, {"processedBytes", processed},
          {"totalBytes", total},     {"currentFile", current ? Json(*current) : Json(nullptr)},
          {"filesDone", done},       {"totalFiles", files},
          {"error", nullptr},        {"keepLocalCopy", false},
          {"localDir", nullptr}};
}

TEST_F(ZipBuilderTest, MixedTreeIsWrittenWithEachCompressionChoice) {
  const std::string text = sample_text(300'000);
  // If levels 6 and 9 gave the same size, the compressed-size check below could not tell "max"
  // from "balanced".
  ASSERT_NE(raw_deflate_size(text, 6), raw_deflate_size(text, 9));
  write_file(src_ / "Docs" / "a.txt", text);
  write_file(src_ / "Docs" / "Tiếng Việt.txt", "xin chào");
  write_file(src_ / "Docs" / "sub" / "media.bin", random_bytes(700'000, 1));
  write_file(src_ / "Docs" / "sub" / "empty.txt", "");
  fs::create_directories(src_ / "Docs" / "sub" / "nothing");
  write_file(src_ / "notes.md", "# notes\n");
  std::vector<ExpectedEntry> folders, files;
  expected_walk(src_ / "Docs", "Docs", folders, files);
  // notes.md is chosen directly, so it is stored under its bare name at the top of the archive.
  files.push_back({"notes.md", src_ / "notes.md"});
  std::vector<ExpectedEntry> expected = folders;
  expected.insert(expected.end(), files.begin(), files.end());

  // Only the exact "max" gives level 9 and only the exact "store" stores. "Max", " store", "" and
  // "fast" match neither and get level 6.
  const struct {
    std::string choice;
    int level;  // 0: stored
  } cases[] = {{"max", 9}, {"store", 0}, {"balanced", 6}, {"Max", 6}, {" store", 6}, {"", 6}, {"fast", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE("choice '" + c.choice + "'");
    // Each choice rebuilds the same archive_, and the returned size must equal the file left on
    // disk.
    const std::uint64_t size = build({src_ / "Docs", src_ / "notes.md"}, c.choice);
    EXPECT_EQ(size, fs::file_size(archive_));
    const auto report = read_archive(archive_, expected, c.level != 0);
    EXPECT_EQ(report.problems, "");
    for (const auto& e : report.entries) {
      if (e.name.ends_with("/")) {
        // Folder entries are stored (method 0) with mode 040755, a directory with rwxr-xr-x.
        EXPECT_EQ(e.method, 0) << e.name;
        EXPECT_EQ(e.unix_mode, 040755u) << e.name;
        continue;
      }
      // Files use method 8 (deflate) unless stored, with mode 0100644, a regular file with
      // rw-r--r--.
      EXPECT_EQ(e.method, c.level == 0 ? 0 : 8) << e.name;
      EXPECT_EQ(e.unix_mode, 0100644u) << e.name;
      if (e.name == "Docs/a.txt") {
        // A stored entry keeps the text's own length. A deflated one must equal raw_deflate_size
        // at the chosen level, which pins the level exactly.
        EXPECT_EQ(e.compressed, c.level == 0 ? text.size() : raw_deflate_size(text, c.level));
      }
    }
  }
}

TEST_F(ZipBuilderTest, EmptyFolderGivesOneEntryAndOneReport) {
  fs::create_directories(src_ / "Docs");
  build({src_ / "Docs"});
  expect_archive({{"Docs/", std::nullopt}});
  // There is one report with zero totals and no current file; with nothing to read, no per-file
  // report follows.
  EXPECT_EQ(events(), std::vector<Json>{progress(0, 0, 0, 0, std::nullopt)});
}

TEST_F(ZipBuilderTest, ZeroByteFileOverAReservedArchiveName) {
  write_file(src_ / "zero.bin", "");
  for (const std::string choice : {"store", "balanced"}) {
    SCOPED_TRACE(choice);
    // A file is already at archive_, as a name reservation leaves it, and the build must replace
    // it.
    write_file(archive_, "what the reservation left here");
    // A fresh sink for each choice, so events() sees only this build.
    sink_ = std::make_shared<RecordingEventSink>();
    report_.events = sink_;
    build({src_ / "zero.bin"}, choice);
    const auto report = read_archive(archive_, {{"zero.bin", src_ / "zero.bin"}}, choice != "store");
    EXPECT_EQ(report.problems, "");
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].size, 0u);
    EXPECT_EQ(events(),
              (std::vector<Json>{progress(0, 0, 0, 1, std::nullopt), progress(0, 0, 1, 1, "zero.bin")}));
  }
}

TEST_F(ZipBuilderTest, LinksAndSpecialFilesAreLeftOut) {
  write_file(src_ / "Docs" / "real.txt", "real");
  fs::create_directory_symlink(src_ / "Docs", src_ / "folder-link");
  fs::create_symlink(src_ / "Docs" / "real.txt", src_ / "Docs" / "file-link");
  fs::create_directory_symlink(src_, src_ / "Docs" / "loop");
  ASSERT_EQ(::mkfifo((src_ / "Docs" / "pipe").c_str(), 0644), 0);

  // Chosen alone, a link to a folder leaves nothing to archive.
  const AppError only_link = build_error({src_ / "folder-link"});
  EXPECT_EQ(only_link.kind(), AppErrorKind::InvalidInput);
  EXPECT_EQ(only_link.payload(), "Không tìm thấy tệp hoặc thư mục hợp lệ để nén.");
  EXPECT_FALSE(fs::exists(archive_));
  EXPECT_TRUE(fs::is_directory(archive_.parent_path())) << "the archive folder comes first";

  // Of the four inputs only Docs yields entries. Both links are skipped and "missing" is ignored.
  // Inside Docs, the file link, the loop link and the pipe are skipped.
  build({src_ / "folder-link", src_ / "Docs", src_ / "Docs" / "file-link", src_ / "missing"});
  expect_archive({{"Docs/", std::nullopt}, {"Docs/real.txt", src_ / "Docs" / "real.txt"}});
  // The totals count only Docs/real.txt: 4 bytes in one file.
  EXPECT_EQ(events().front(), progress(0, 4, 0, 1, std::nullopt));
}

TEST_F(ZipBuilderTest, NothingToArchive) {
  // Both no inputs at all and a single missing input end the same way, before any report is made.
  for (const auto& inputs : {std::vector<fs::path>{}, std::vector<fs::path>{src_ / "missing"}}) {
    const AppError e = build_error(inputs);
    EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
    EXPECT_EQ(e.payload(), "Không tìm thấy tệp hoặc thư mục hợp lệ để nén.");
    EXPECT_FALSE(fs::exists(archive_));
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(ZipBuilderTest, FirstOfTwoEqualNamesWins) {
  write_file(src_ / "one" / "same.txt", "first");
  write_file(src_ / "two" / "same.txt", "second, longer");
  // Both files map to the same "same.txt" at the top of the archive.
  build({src_ / "one" / "same.txt", src_ / "two" / "same.txt"});
  expect_archive({{"same.txt", src_ / "one" / "same.txt"}});
  const auto seen = events();
  // The totals count only the kept file: the 5 bytes of "first", not the 14 bytes of the second.
  EXPECT_EQ(seen.front(), progress(0, 5, 0, 1, std::nullopt));
  EXPECT_EQ(cell_->load().total_bytes, 5u);
  EXPECT_EQ(cell_->load().total_files, 1u);
}

TEST_F(ZipBuilderTest, FolderAndItsSubfolderAreBothArchived) {
  write_file(src_ / "Docs" / "sub" / "x.txt", "x");
  // Choosing a folder and its subfolder stores the subfolder's contents twice, once under each
  // name; nothing removes duplicates by their source.
  build({src_ / "Docs", src_ / "Docs" / "sub"});
  expect_archive({{"Docs/", std::nullopt},
                  {"Docs/sub/", std::nullopt},
                  {"sub/", std::nullopt},
                  {"Docs/sub/x.txt", src_ / "Docs" / "sub" / "x.txt"},
                  {"sub/x.txt", src_ / "Docs" / "sub" / "x.txt"}});
}

TEST_F(ZipBuilderTest, NamesThatAreNotUtf8) {
  const fs::path bad = src_ / "D" / "bad\xff name.txt";
  write_file(bad, "bytes");
  write_file(src_ / "D" / "ảnh đẹp.txt", "utf-8");
  std::vector<ExpectedEntry> expected = {{"D/", std::nullopt}};
  for (const auto& child : fs::directory_iterator(src_ / "D")) {
    const bool is_bad = child.path() == bad;
    // Expected names follow directory iteration, with the bad byte read as U+FFFD.
    expected.push_back({is_bad ? "D/bad\uFFFD name.txt" : "D/ảnh đẹp.txt", child.path()});
  }
  // The same file chosen directly is expected under the name "file".
  expected.push_back({"file", bad});
  build({src_ / "D", bad});
  expect_archive(expected);
}

TEST_F(ZipBuilderTest, ProgressReportsOneEventPerSmallFile) {
  write_file(src_ / "Docs" / "a", "aaa");
  write_file(src_ / "Docs" / "b", "bbbbb");
  write_file(src_ / "c", "cc");
  std::vector<ExpectedEntry> folders, files;
  expected_walk(src_ / "Docs", "Docs", folders, files);
  files.push_back({"c", src_ / "c"});
  build({src_ / "Docs", src_ / "c"}, "max");

  // The totals are 3 + 5 + 2 = 10 bytes in 3 files. After each file, one report gives the running
  // bytes, files done and that file's archive name; for example, 3 bytes after "Docs/a" if it is
  // listed first.
  std::vector<Json> want = {progress(0, 10, 0, 3, std::nullopt)};
  std::uint64_t processed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    processed += fs::file_size(*files[i].source);
    want.push_back(progress(processed, 10, i + 1, 3, files[i].name));
  }
  EXPECT_EQ(events(), want);
  EXPECT_EQ(cell_->load().total_bytes, 10u);
  EXPECT_EQ(cell_->load().total_files, 3u);
}

TEST_F(ZipBuilderTest, CancellationStopsAtItsCheckpointsAndRemovesTheArchive) {
  write_file(src_ / "Docs" / "first", "1111");
  write_file(src_ / "Docs" / "sub" / "second", "22");
  const struct {
    const char* label;
    std::function<bool(const Json&)> when;
  } cases[] = {
      {"after collecting", [](const Json& p) { return p["filesDone"] == 0; }},
      {"after the first file", [](const Json& p) { return p["filesDone"] == 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto sink = std::make_shared<CancellingSink>(c.when);
    // A fresh sink for each case, so each build gets its own stop source.
    report_.events = sink;
    const AppError e = build_error({src_ / "Docs"}, "balanced", sink->stop.get_token());
    EXPECT_EQ(e.kind(), AppErrorKind::Cancelled);
    // Both stops remove the partly written archive.
    EXPECT_FALSE(fs::exists(archive_));
  }
}

TEST_F(ZipBuilderTest, CancelledBeforeStartCreatesNoArchive) {
  write_file(src_ / "a", "a");
  // A reserved file already sits at archive_.
  write_file(archive_, "reserved");
  std::stop_source stop;
  // The stop is requested before the build is even called.
  stop.request_stop();
  EXPECT_EQ(build_error({src_ / "a"}, "balanced", stop.get_token()).kind(), AppErrorKind::Cancelled);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(fs::exists(archive_)) << "nothing is removed before the archive is opened";
}

TEST_F(ZipBuilderTest, CancelAfterTheLastReadStillFinishes) {
  write_file(src_ / "a", "aaa");
  write_file(src_ / "b", "bbb");
  // The stop is requested only at the report that follows the second and last file.
  auto sink = std::make_shared<CancellingSink>([](const Json& p) { return p["filesDone"] == 2; });
  report_.events = sink;
  // build rather than build_error: a stop after the last read does not fail the build.
  build({src_ / "a", src_ / "b"}, "balanced", sink->stop.get_token());
  EXPECT_TRUE(sink->stop.stop_requested());
  expect_archive({{"a", src_ / "a"}, {"b", src_ / "b"}});
}

TEST_F(ZipBuilderTest, CancelWhileAFileIsReadStopsBeforeTheNextRead) {
  // Incompressible data at level 9 takes well over one 120 ms report spacing.
  const std::string big = random_bytes(48 << 20, 3);
  write_file(src_ / "big.bin", big);
  auto sink = std::make_shared<CancellingSink>(
      [](const Json& p) { return !p["currentFile"].is_null() && p["filesDone"] == 0; });
  report_.events = sink;
  const AppError e = build_error({src_ / "big.bin"}, "max", sink->stop.get_token());
  EXPECT_EQ(e.kind(), AppErrorKind::Cancelled);
  EXPECT_FALSE(fs::exists(archive_));
  ASSERT_EQ(sink->events.size(), 2u) << "the report that cancelled was the last";
  // 48 << 20 is 50,331,648 bytes; a smaller processedBytes shows the report came mid-file.
  EXPECT_LT(sink->events.back()["processedBytes"].get<std::uint64_t>(), big.size());
}

TEST_F(ZipBuilderTest, ArchivePathThatIsALinkIsNeverWrittenThrough) {
  write_file(src_ / "a", "a");
  write_file(tmp_.path() / "target", "precious");
  const struct {
    const char* label;
    fs::path target;
  } cases[] = {{"to a file", tmp_.path() / "target"}, {"dangling", tmp_.path() / "nowhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::create_directories(archive_.parent_path());
    fs::remove(archive_);
    // fs::remove deletes the previous case's link itself, so each case places a fresh link at
    // archive_.
    fs::create_symlink(c.target, archive_);
    const AppError e = build_error({src_ / "a"});
    EXPECT_EQ(e.kind(), AppErrorKind::Io);
    // The link is left in place, still pointing at its target.
    EXPECT_TRUE(fs::is_symlink(archive_));
    EXPECT_EQ(fs::read_symlink(archive_), c.target);
  }
  std::ifstream in(tmp_.path() / "target");
  // The linked file keeps "precious", and the dangling target is never created.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_FALSE(fs::exists(tmp_.path() / "nowhere"));
}

// A kept copy may be named inside a chosen folder, and its name is reserved before the build: the
// archive leaves itself out of its inputs and of the counts, and is read back whole.
TEST_F(ZipBuilderTest, AnArchiveNamedInsideAChosenFolderLeavesItselfOut) {
  write_file(src_ / "Docs" / "a.txt", sample_text(200'000));
  write_file(src_ / "Docs" / "sub" / "b.bin", random_bytes(100'000, 4));
  // archive_ now lies inside the folder being archived.
  archive_ = src_ / "Docs" / "Docs.zip";
  for (const std::string choice : {"store", "balanced"}) {
    SCOPED_TRACE(choice);
    write_file(archive_, "");  // the reservation
    std::vector<ExpectedEntry> folders, files;
    expected_walk(src_ / "Docs", "Docs", folders, files);
    // The archive's own file is removed from the expected entries.
    std::erase_if(files, [](const ExpectedEntry& e) { return e.name == "Docs/Docs.zip"; });
    folders.insert(folders.end(), files.begin(), files.end());
    // An archive that read itself would grow without end: it is stopped once it has read more
    // than its inputs hold.
    const std::uint64_t inputs =
        fs::file_size(src_ / "Docs" / "a.txt") + fs::file_size(src_ / "Docs" / "sub" / "b.bin");
    auto sink = std::make_shared<CancellingSink>([&](const Json& p) { return p["processedBytes"] > inputs; });
    report_.events = sink;
    build({src_ / "Docs"}, choice, sink->stop.get_token());
    const auto report = read_archive(archive_, folders, choice != "store");
    EXPECT_EQ(report.problems, "");
    ASSERT_FALSE(sink->events.empty());
    // The first report's totals cover only a.txt and b.bin: 2 files, with the archive not counted.
    EXPECT_EQ(sink->events.front(), progress(0, inputs, 0, 2, std::nullopt));
  }
}

// Runs `act` once, at the build's first report: the inputs are collected, none is read yet.
class ActingSink final : public EventSink {
 public:
  explicit ActingSink(std::function<void()> act) : act_(std::move(act)) {}
  void emit(const std::string&, const Json&) override {
    // std::exchange empties act_ before the old value is called, so later reports find it null and
    // do nothing.
    if (act_) std::exchange(act_, nullptr)();
  }

 private:
  std::function<void()> act_;
};

// A link put in place of a collected file or folder between the listing and the reading is not
// followed, at any level: the build fails and nothing of what the link points to is read.
TEST_F(ZipBuilderTest, ALinkSwappedInAfterCollectingIsNotFollowed) {
  const fs::path outside = tmp_.path() / "outside";
  write_file(outside / "a.txt", "secret a");
  write_file(outside / "b.txt", "secret b");
  // Each case names the path a link replaces and what the link points to outside src_: a file, a
  // subfolder, or the chosen folder itself.
  const struct {
    const char* what;
    fs::path swapped;
    fs::path target;
  } cases[] = {
      {"a file", src_ / "Docs" / "sub" / "b.txt", outside / "b.txt"},
      {"a folder below the chosen one", src_ / "Docs" / "sub", outside},
      {"the chosen folder", src_ / "Docs", outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all deletes links without following them, so outside survives each reset.
    fs::remove_all(src_);
    fs::remove_all(tmp_.path() / "moved");
    write_file(src_ / "Docs" / "a.txt", "plain a");
    write_file(src_ / "Docs" / "sub" / "b.txt", "plain b");
    report_.events = std::make_shared<ActingSink>([&] {
      // At the first report, after collecting, the original is moved aside and a link to outside
      // takes its place.
      fs::rename(c.swapped, tmp_.path() / "moved");
      fs::create_symlink(c.target, c.swapped);
    });
    const AppError e = build_error({src_ / "Docs"});
    EXPECT_EQ(e.kind(), AppErrorKind::Io) << e.display();
    // The failed build leaves no archive behind.
    EXPECT_FALSE(fs::exists(archive_));
  }
}

// Runs the build on a thread of its own, as the job does. One still running after a minute is
// cancelled; one that the cancel cannot end either is stuck opening `pipe` and is freed by
// opening it for writing, so that the test fails instead of hanging.
std::optional<AppError> build_unless_stuck(const std::function<void()>& build, std::stop_source& stop,
                                           const fs::path& pipe) {
  // The lambda captures by reference; done.get() waits for it before returning, so the references
  // outlive its use of them.
  auto done = std::async(std::launch::async, [&]() -> std::optional<AppError> {
    try {
      build();
    } catch (const AppError& e) {
      return e;
    }
    return std::nullopt;
  });
  if (done.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
    stop.request_stop();
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
      ADD_FAILURE() << "the build waits in the open of a pipe, and a cancel does not end it";
      // Under POSIX, a non-blocking write-only open of a FIFO succeeds only if a reader has it
      // open. A build stuck opening it for reading is released by this open, which is closed at
      // once.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
  }
  // Returns the AppError thrown, or nullopt if the build finished.
  return done.get();
}

// A pipe put in place of a collected file between the listing and the reading: its open waits
// for no writer, and the file is left out as the listing leaves pipes out, totals included; a
// cancel still ends the build.
TEST_F(ZipBuilderTest, APipeSwappedInAfterCollectingIsLeftOutWithoutWaiting) {
  const fs::path docs = src_ / "Docs";
  const fs::path piped = docs / "b.txt";
  // Each case gives the inputs, and whether to cancel at the report that names b.txt.
  const struct {
    const char* what;
    std::vector<fs::path> inputs;
    bool cancel_past_the_pipe;
  } cases[] = {
      {"a file in a chosen folder", {docs}, false},
      {"a file chosen directly", {piped, docs / "a.txt"}, false},
      {"cancelled once past the pipe", {piped, docs / "a.txt"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src_);
    fs::remove_all(tmp_.path() / "moved");
    write_file(docs / "a.txt", "plain a");
    write_file(piped, "plain b, gone before it is read");
    bool swapped = false;
    auto sink = std::make_shared<CancellingSink>([&](const Json& p) {
      // The swap happens once, at the first report, before any read: b.txt is moved aside and a
      // FIFO is made in its place.
      if (!std::exchange(swapped, true)) {
        fs::rename(piped, tmp_.path() / "moved");
        EXPECT_EQ(::mkfifo(piped.c_str(), 0644), 0);
      }
      // Only the third case cancels, at a report whose current file is "b.txt".
      return c.cancel_past_the_pipe && p["currentFile"] == "b.txt";
    });
    report_.events = sink;
    const auto error =
        build_unless_stuck([&] { build(c.inputs, "balanced", sink->stop.get_token()); }, sink->stop, piped);
    if (c.cancel_past_the_pipe) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), AppErrorKind::Cancelled);
      EXPECT_FALSE(fs::exists(archive_));
      continue;
    }
    // The other two cases must finish without error.
    ASSERT_FALSE(error) << error->display();
    std::vector<ExpectedEntry> folders, files;
    // With Docs chosen whole, expected_walk finds the FIFO and skips it as not a regular file.
    if (c.inputs.size() == 1) {
      expected_walk(docs, "Docs", folders, files);
    } else {
      files = {{"a.txt", docs / "a.txt"}};
    }
    folders.insert(folders.end(), files.begin(), files.end());
    expect_archive(folders);
    // The last report counts only a.txt ("plain a", 7 bytes, 1 file), so the totals were corrected
    // once the FIFO was dropped.
    EXPECT_EQ(sink->events.back(), progress(7, 7, 1, 1, files[0].name));
    EXPECT_EQ(cell_->load().total_files, 1u);
    EXPECT_EQ(cell_->load().total_bytes, 7u);
  }
}

// A tree deeper than the descriptors the process may hold: the walk stops where they run out and
// reports that folder as one it cannot read, so it is archived empty like an unreadable folder,
// and everything above it is archived. Built in a child whose descriptor limit is lowered.
TEST_F(ZipBuilderTest, ATreeDeeperThanTheDescriptorLimitEndsLikeAnUnreadableFolder) {
  constexpr int kLevels = 150;
  constexpr rlim_t kFreeDescriptors = 40;
  fs::path dir = src_ / "Deep";
  // Each level holds f.txt, containing its level number, and a subfolder "d" that is the next
  // level.
  for (int level = 0; level < kLevels; ++level) {
    write_file(dir / "f.txt", std::to_string(level));
    dir /= "d";
  }
  const fs::path error_file = tmp_.path() / "child-error";
  // The fork keeps the lowered limit to the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The smallest limit that leaves kFreeDescriptors numbers free for new descriptors.
    rlim_t limit = 0;
    // Walks descriptor numbers from 0, counting only those where fcntl F_GETFD fails, until 40 are
    // found. limit ends one past the 40th free number.
    for (rlim_t free_below = 0; free_below < kFreeDescriptors; ++limit) {
      if (::fcntl(static_cast<int>(limit), F_GETFD) < 0) ++free_below;
    }
    const rlimit lowered{limit, limit};
    // The soft and hard limits are both lowered; the child exits with 3 if that is refused.
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) ::_exit(3);
    try {
      // _exit runs no destructors or test framework code in the child, so the child never removes
      // the shared temporary folder. Exit codes are 0 for success, 1 for an AppError, 2 for
      // anything else.
      build({src_ / "Deep"}, "store");
      ::_exit(0);
    } catch (const AppError& e) {
      // The error text goes to a file, for the parent to print.
      std::ofstream(error_file) << e.display();
      ::_exit(1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  std::ifstream error_in(error_file);
  // The child's error text, if any, becomes the failure message.
  ASSERT_EQ(WEXITSTATUS(status), 0) << std::string(std::istreambuf_iterator<char>(error_in), {});

  // Every level down to the last one entered, walked as the file system lists each level (a
  // level's f.txt may come before or after the folder below it); the folder below the last one
  // entered comes as an empty entry and nothing deeper.
  const auto [listed, names] = testing::run_command("zipinfo -1 " + testing::shell_quote(archive_.string()));
  ASSERT_EQ(listed, 0) << names;
  std::size_t archived_folders = 0;
  std::istringstream lines(names);
  for (std::string line; std::getline(lines, line);) archived_folders += line.ends_with('/');
  // More than 10 folders shows the walk went deep; fewer than 150 shows the limit cut it short.
  ASSERT_GT(archived_folders, 10u);
  ASSERT_LT(archived_folders, static_cast<std::size_t>(kLevels)) << "the limit left the walk whole";
  std::vector<ExpectedEntry> folders, files;
  // With n folders archived, the walk covers n-1 levels below "Deep". For example, 60 folders
  // means Deep/ plus 59 "d/" entries and 59 f.txt files, with the deepest folder empty.
  expected_walk(src_ / "Deep", "Deep", folders, files, archived_folders - 1);
  ASSERT_EQ(folders.size(), archived_folders);
  ASSERT_EQ(files.size(), archived_folders - 1);
  folders.insert(folders.end(), files.begin(), files.end());
  // Built with "store", so entries are not deflated.
  expect_archive(folders, false);
}

TEST_F(ZipBuilderTest, ArchiveFolderThatCannotBeCreated) {
  write_file(src_ / "a", "a");
  // "out" is a file, so the archive's folder out/nested cannot be created.
  write_file(tmp_.path() / "out", "a file where the folder should be");
  const AppError e = build_error({src_ / "a"});
  EXPECT_EQ(e.kind(), AppErrorKind::Io);
  // The build fails before collecting, so no report is made.
  EXPECT_TRUE(events().empty());
}

class ZipBuilderPermissionTest : public ZipBuilderTest {};

TEST_F(ZipBuilderPermissionTest, UnreadableSubfolderBecomesAnEmptyEntry) {
  ZEPHLANE_SKIP_AS_ROOT();
  write_file(src_ / "Docs" / "locked" / "secret", "s");
  write_file(src_ / "Docs" / "open.txt", "o");
  // With no permission bits, the contents of locked cannot be listed.
  fs::permissions(src_ / "Docs" / "locked", fs::perms::none);
  std::vector<ExpectedEntry> folders, files;
  for (const auto& child : fs::directory_iterator(src_ / "Docs")) {
    if (child.path().filename() == "locked") {
      folders.push_back({"Docs/locked/", std::nullopt});
    } else {
      files.push_back({"Docs/open.txt", child.path()});
    }
  }
  // Docs/ goes before its children.
  folders.insert(folders.begin(), {"Docs/", std::nullopt});
  folders.insert(folders.end(), files.begin(), files.end());
  build({src_ / "Docs"});
  // Restored before the archive is read back, so the temporary folder can be removed afterwards.
  fs::permissions(src_ / "Docs" / "locked", fs::perms::owner_all);
  expect_archive(folders);
}

TEST_F(ZipBuilderPermissionTest, UnreadableFileFailsTheJobAndRemovesTheArchive) {
  ZEPHLANE_SKIP_AS_ROOT();
  write_file(src_ / "Docs" / "a", "a");
  write_file(src_ / "Docs" / "locked", "l");
  // The file exists but cannot be read.
  fs::permissions(src_ / "Docs" / "locked", fs::perms::none);
  const AppError e = build_error({src_ / "Docs"});
  EXPECT_EQ(e.kind(), AppErrorKind::Io);
  // The payload is the system error text alone, without the display prefix.
  EXPECT_EQ(e.payload(), "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(archive_));
}

// Needs about 4.7 GB of disk; its own CTest entry (local.zip64, label "slow") runs it.
TEST_F(ZipBuilderTest, DISABLED_Zip64EntriesAboveFourGiB) {
  constexpr std::uint64_t kNeeded = 4'800'000'000;
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(tmp_.path().c_str(), &vfs), 0);
  // Free space is the blocks available to unprivileged users times the fragment size.
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (free_bytes < kNeeded) {
    GTEST_SKIP() << "needs " << kNeeded << " bytes free under " << tmp_.path() << ", "
                 << (kNeeded - free_bytes) << " bytes are missing";
  }
  // Sparse files: the sizes cost no disk, only the archive does.
  const auto sparse = [](const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, size);
  };
  sparse(src_ / "huge.bin", 4'000'000'000);   // exactly the large-file threshold
  sparse(src_ / "below.bin", 3'999'999'999);  // just under it
  const std::string block = random_bytes(1 << 20, 9);
  {
    std::ofstream mid(src_ / "mid.bin", std::ios::binary);
    // 300 blocks of 1 MiB of random data make 314,572,800 bytes, really written so the archive
    // itself passes 4 GiB.
    for (int i = 0; i < 300; ++i) mid << block;
  }
  // Stored after huge.bin and mid.bin, the data already reaches about 4,314,572,800 bytes, past 4
  // GiB (4,294,967,296). after.txt therefore starts at an offset that needs zip64.
  write_file(src_ / "after.txt", "placed past 4 GiB");

  build({src_ / "huge.bin", src_ / "mid.bin", src_ / "after.txt"}, "store");
  EXPECT_GT(fs::file_size(archive_), 4'300'000'000u);
  auto report = read_archive(archive_,
                             {{"huge.bin", src_ / "huge.bin", true},
                              {"mid.bin", src_ / "mid.bin"},
                              {"after.txt", src_ / "after.txt"}},
                             false);
  EXPECT_EQ(report.problems, "");
  // Removed so the second build starts with no archive present.
  fs::remove(archive_);

  // below.bin is all zeros and deflates small, which checks a size just under the threshold with
  // deflate.
  build({src_ / "below.bin"}, "balanced");
  report = read_archive(archive_, {{"below.bin", src_ / "below.bin"}}, true);
  EXPECT_EQ(report.problems, "");
}

}  // namespace
}  // namespace zephlane
