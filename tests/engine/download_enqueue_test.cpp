// Download enqueue over real local folders and the fake Google's Drive: folder recursion and
// its depth limit, the fields of each task, unique local paths among downloads that can still
// run, and what an error leaves behind.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/download_enqueue.h"
#include "engine/enqueue_bench.h"
#include "engine/upload_enqueue.h"

namespace zephlane {
namespace {

using drive::testing::file_item;
using drive::testing::folder_item;
using testing::EnqueueBench;
namespace fs = std::filesystem;

// The folder MIME marks a Drive folder; the document MIME marks a Drive-native file, which the
// tests expect to be queued under its name plus ".docx", with a size of 0.
constexpr const char* kFolderMime = "application/vnd.google-apps.folder";
constexpr const char* kDocMime = "application/vnd.google-apps.document";

// Fields go in DownloadItemInput's aggregate order: id, name, size, MIME, MD5, is_folder. The
// defaults give a 10-byte generic binary file with no MD5, for tests that do not care about size
// or type.
DownloadItemInput file(const std::string& id, const std::string& name, std::uint64_t size = 10,
                       const std::string& mime = "application/octet-stream") {
  return {id, name, size, mime, std::nullopt, false};
}
// Both the folder MIME and is_folder are set, with size 0 and no MD5, so the input is a folder by
// either mark.
DownloadItemInput folder(const std::string& id, const std::string& name) {
  return {id, name, 0, kFolderMime, std::nullopt, true};
}

// Keeps task order, so a comparison against a vector also checks the order in which the tasks were
// created.
std::vector<std::string> local_paths(const std::vector<TransferTask>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.local_path);
  return out;
}

// False for a missing path or a regular file, so a true result shows that the folder was created
// on disk and that nothing was written into it.
bool is_empty_dir(const fs::path& p) {
  return fs::is_directory(p) && fs::is_empty(p);
}

// Each row pairs JSON text with the item it must give, or with nullopt when read_download_item
// must throw JsonError. Accepted: keys in any order, unknown extra keys, a null md5Checksum read
// as nullopt, and the six values as a positional array with UINT64_MAX as the size. Refused: five
// values, a missing size, a negative or fractional size, a string isFolder, and a bare string.
TEST(DownloadItemReader, ObjectsOrArraysOfTheSixValues) {
  const struct {
    const char* text;
    std::optional<DownloadItemInput> item;  // none: refused
  } cases[] = {
      {R"({"fileId":"f","name":"a.txt","size":5,"mimeType":"text/plain","md5Checksum":"m","isFolder":false})",
       DownloadItemInput{"f", "a.txt", 5, "text/plain", "m", false}},
      {R"({"isFolder":true,"mimeType":"m","size":0,"name":"D","fileId":"d","extra":[1]})",
       DownloadItemInput{"d", "D", 0, "m", std::nullopt, true}},
      {R"({"fileId":"f","name":"n","size":1,"mimeType":"m","md5Checksum":null,"isFolder":false})",
       DownloadItemInput{"f", "n", 1, "m", std::nullopt, false}},
      {R"(["f","n",18446744073709551615,"m",null,false])",
       DownloadItemInput{"f", "n", UINT64_MAX, "m", std::nullopt, false}},
      {R"(["f","n",1,"m",null])", std::nullopt},
      {R"({"fileId":"f","name":"n","mimeType":"m","isFolder":false})", std::nullopt},
      {R"({"fileId":"f","name":"n","size":-1,"mimeType":"m","isFolder":false})", std::nullopt},
      {R"({"fileId":"f","name":"n","size":1.5,"mimeType":"m","isFolder":false})", std::nullopt},
      {R"({"fileId":"f","name":"n","size":1,"mimeType":"m","isFolder":"no"})", std::nullopt},
      {R"("f")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every text here is valid JSON, so any refusal must come from read_download_item and not from
    // the parser.
    const Json value = json::parse_strict(c.text);
    if (!c.item) {
      EXPECT_THROW(read_download_item(value), JsonError);
      continue;
    }
    const DownloadItemInput item = read_download_item(value);
    EXPECT_EQ(item.file_id, c.item->file_id);
    EXPECT_EQ(item.name, c.item->name);
    EXPECT_EQ(item.size, c.item->size);
    EXPECT_EQ(item.mime_type, c.item->mime_type);
    EXPECT_EQ(item.md5_checksum, c.item->md5_checksum);
    EXPECT_EQ(item.is_folder, c.item->is_folder);
  }
}

TEST(DownloadEnqueue, MirrorsADriveFolderTreeLocally) {
  EnqueueBench bench;
  bench.set_settings([](AppSettings& s) {
    s.downloadStreams = 5;
    s.enableHttp3 = true;
  });
  auto& fake = bench.fake();
  fake.put_item(folder_item("top", "Top"));
  fake.put_item({.id = "a", .name = "a.txt", .parents = {"top"}, .size = 11, .md5_checksum = "md5-a"});
  fake.put_item({.id = "doc", .name = "Report", .mime_type = kDocMime, .parents = {"top"}});
  // A trashed item gets no task: the expected list below has no entry for it.
  fake.put_item({.id = "old", .name = "old.txt", .parents = {"top"}, .trashed = true, .size = 1});
  // The ':' in this name is expected to become '_', giving the local folder "Sub_2024".
  fake.put_item(folder_item("sub", "Sub:2024", {"top"}));
  // The slashes become '_', so the file lands as ".._.._evil" inside Sub_2024 and cannot climb out
  // of the target.
  fake.put_item(file_item("evil", "../../evil", {"sub"}));
  // A folder named ".." is expected on disk as "_", keeping c.bin under Sub_2024.
  fake.put_item(folder_item("deeper", "..", {"sub"}));
  fake.put_item(file_item("c", "c.bin", {"deeper"}));
  // Neither "new" nor "dl" exists yet, so the enqueue has to create the whole target chain.
  const fs::path target = bench.dir() / "new" / "dl";

  // The second input is a plain file given with its own size and MD5. It needs no listing and
  // lands straight in the target.
  const auto created = enqueue_download_items(
      bench.engine(), {folder("top", "Top"), {"n", "notes.txt", 7, "text/plain", "md5-n", false}},
      target.native());

  const fs::path top = target / "Top";
  // The "_" folder exists on disk even though its only content, c.bin, is just queued.
  EXPECT_TRUE(fs::is_directory(top / "Sub_2024" / "_"));
  const struct {
    std::string name;
    fs::path local;
    std::string id;
    std::string mime;
    std::uint64_t size;
    std::optional<std::string> md5;
  } expected[] = {
      {"a.txt", top / "a.txt", "a", "application/octet-stream", 11, "md5-a"},
      {"Report.docx", top / "Report.docx", "doc", kDocMime, 0, std::nullopt},
      {".._.._evil", top / "Sub_2024" / ".._.._evil", "evil", "application/octet-stream", 10, std::nullopt},
      {"c.bin", top / "Sub_2024" / "_" / "c.bin", "c", "application/octet-stream", 10, std::nullopt},
      {"notes.txt", target / "notes.txt", "n", "text/plain", 7, "md5-n"},
  };
  // Tasks come in input order, with the whole tree under Top before notes.txt, and inside the tree
  // in listing order: a folder's files, then its subfolder's contents.
  ASSERT_EQ(created.size(), std::size(expected));
  for (std::size_t i = 0; i < created.size(); ++i) {
    const TransferTask& t = created[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(t.direction, TransferDirection::Download);
    EXPECT_EQ(t.status, TransferStatus::Queued);
    EXPECT_EQ(t.file_name, expected[i].name);
    EXPECT_EQ(t.local_path, expected[i].local.native());
    EXPECT_EQ(t.drive_file_id, expected[i].id);
    // Downloads carry no Drive parent; only the file id is kept.
    EXPECT_EQ(t.drive_parent_id, std::nullopt);
    EXPECT_EQ(t.mime_type, expected[i].mime);
    EXPECT_EQ(t.md5_checksum, expected[i].md5);
    EXPECT_EQ(t.total_bytes, expected[i].size);
    // enableHttp3 gives the label "H3/QUIC" at enqueue time. The stream count copies
    // downloadStreams (5), and the chunk size is still 0 because no plan exists yet.
    EXPECT_EQ(t.protocol, "H3/QUIC");
    EXPECT_EQ(t.active_streams, 5);
    EXPECT_EQ(t.chunk_size_bytes, 0u);
  }
  bench.expect_registered(created);
  // Each folder is listed once, depth-first: top, then sub, then deeper. notes.txt causes no
  // listing.
  EXPECT_EQ(bench.listed_folders(), (std::vector<std::string>{"top", "sub", "deeper"}));
  // A successful enqueue sets the engine's wake flag.
  EXPECT_TRUE(bench.engine().wake.pending());
}

// There are 70 nested levels, each holding one f.txt. Levels 0 to 64 are listed, which makes 65
// listings and 65 tasks. L65 is created but never listed, so it stays empty, and L66 and deeper
// never appear.
TEST(DownloadEnqueue, ListsSixtyFiveLevelsAndCreatesTheNextOneEmpty) {
  EnqueueBench bench;
  auto& fake = bench.fake();
  std::string parent = "root";
  for (int level = 0; level < 70; ++level) {
    const std::string id = "level-" + std::to_string(level);
    fake.put_item(folder_item(id, "L" + std::to_string(level), {parent}));
    fake.put_item(file_item("file-" + std::to_string(level), "f.txt", {id}));
    parent = id;
  }

  const auto created =
      enqueue_download_items(bench.engine(), {folder("level-0", "L0")}, bench.dir().native());

  ASSERT_EQ(created.size(), 65u);
  fs::path dir = bench.dir();
  // dir gains one "L<n>" step per pass, so created[level] sits level+1 folders below bench.dir().
  for (int level = 0; level <= 64; ++level) {
    dir /= "L" + std::to_string(level);
    EXPECT_EQ(created[level].local_path, (dir / "f.txt").native());
    EXPECT_EQ(created[level].drive_file_id, "file-" + std::to_string(level));
  }
  // After the loop dir ends in L64, so this is the first level that was created but not listed.
  EXPECT_TRUE(is_empty_dir(dir / "L65"));
  EXPECT_EQ(bench.listed_folders().size(), 65u);
  EXPECT_EQ(bench.listed_folders().back(), "level-64");
}

TEST(DownloadEnqueue, AFolderIsListedOncePerCall) {
  EnqueueBench bench;
  auto& fake = bench.fake();
  fake.put_item(folder_item("A", "A"));
  fake.put_item(folder_item("B", "B"));
  // X has two parents, so it is reachable from both A and B.
  fake.put_item(folder_item("X", "X", {"A", "B"}));  // Drive lets an item sit in two folders
  fake.put_item(file_item("x", "x.txt", {"X"}));
  const fs::path d = bench.dir();

  const auto created = enqueue_download_items(
      bench.engine(), {folder("A", "A"), folder("B", "B"), folder("A", "A again")}, d.native());

  // Only one task comes back: X is listed under A. Under B its folder is created but not listed
  // again, and the repeated A gets a folder under its new name with nothing queued in it.
  EXPECT_EQ(local_paths(created), (std::vector<std::string>{d / "A" / "X" / "x.txt"}));
  EXPECT_TRUE(is_empty_dir(d / "B" / "X"));
  EXPECT_TRUE(is_empty_dir(d / "A again"));
  // X follows A at once because listing is depth-first. It is not listed a second time when B is
  // reached.
  EXPECT_EQ(bench.listed_folders(), (std::vector<std::string>{"A", "X", "B"}));
}

// With no target given, downloadDir from the settings is used and created even when there are no
// items, and the wake flag is set anyway.
TEST(DownloadEnqueue, NoItemsStillCreatesTheDefaultFolderAndWakes) {
  EnqueueBench bench;
  const fs::path downloads = bench.dir() / "home" / "Downloads";
  bench.set_settings([&](AppSettings& s) { s.downloadDir = downloads.native(); });
  EXPECT_TRUE(enqueue_download_items(bench.engine(), {}, std::nullopt).empty());
  EXPECT_TRUE(is_empty_dir(downloads));
  EXPECT_TRUE(bench.engine().wake.pending());

  // A nullopt target again resolves to downloadDir, this time with one file in it.
  const auto created = enqueue_download_items(bench.engine(), {file("f", "f.bin")}, std::nullopt);
  EXPECT_EQ(local_paths(created), (std::vector<std::string>{downloads / "f.bin"}));
}

// The folder in third place hits a 404 on its listing. The call throws, the two files before it
// stay queued, and four.bin after it is never reached.
TEST(DownloadEnqueue, AnErrorEndsTheCallAndKeepsWhatWasQueued) {
  const struct {
    const char* what;
    DownloadItemInput third;
    std::string error;
  } cases[] = {
      {"listing fails", folder("gone", "Gone"), "Lỗi Google Drive API (404): File not found: gone."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnqueueBench bench;
    // The fault is keyed to the listing request, so the two plain files before the folder are not
    // affected by it.
    bench.fake().push_fault("GET /drive/v3/files",
                            {.status = 404, .body = R"({"error":{"message":"File not found: gone."}})"});
    try {
      enqueue_download_items(bench.engine(),
                             {file("1", "one.bin"), file("2", "two.bin"), c.third, file("4", "four.bin")},
                             bench.dir().native());
      // Reaching this line means the call returned normally, which counts as a failure.
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      // The displayed text carries the HTTP status and the message from the response body.
      EXPECT_EQ(e.display(), c.error);
    }
    // Rows are read from the database itself. Two rows show that the tasks queued before the error
    // were persisted, and that nothing after it was.
    const auto rows = testing::stored_tasks(*bench.core.db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].file_name, "two.bin");
    bench.expect_registered(rows);
    // No wake follows a failed call, even though two tasks were queued before the error.
    EXPECT_FALSE(bench.engine().wake.pending());
  }
}

// A name too long for the file system is shortened, never a reason to stop: the file's local
// name leaves room for ".zephlane.part", a file listed as empty too (it may have grown when its
// download starts), an export's need not, and a second task of the same name still gets its "(1)".
TEST(DownloadEnqueue, ANameTooLongIsShortenedAndTheCallGoesOn) {
  EnqueueBench bench;
  // 260 'n' plus ".bin" is 264 bytes, past the 255-byte name limit the expectations below assume.
  const std::string long_name = std::string(260, 'n') + ".bin";
  // A 300-byte folder name is expected to be cut to 255 bytes, not refused.
  const std::string long_folder(300, 'd');
  bench.fake().put_item(folder_item("longdir", long_folder));
  bench.fake().put_item(file_item("inside", "inside.txt", {"longdir"}));
  const auto created =
      enqueue_download_items(bench.engine(),
                             {file("1", "one.bin"), file("long", long_name), file("again", long_name),
                              file("doc", long_name, 0, kDocMime), file("empty", long_name, 0),
                              folder("longdir", long_folder), file("4", "four.bin")},
                             bench.dir().native());
  ASSERT_EQ(created.size(), 7u);
  const struct {
    std::string ends_with;
    std::size_t longest;
  } expected[] = {{"one.bin", 255},   {".bin", 255 - 14},  {" (1).bin", 255 - 14}, {"n.docx", 255},
                  {".bin", 255 - 14}, {"inside.txt", 255}, {"four.bin", 255}};
  for (std::size_t i = 0; i < created.size(); ++i) {
    SCOPED_TRACE(created[i].file_name);
    EXPECT_TRUE(created[i].file_name.ends_with(expected[i].ends_with));
    EXPECT_LE(created[i].file_name.size(), expected[i].longest);
    EXPECT_EQ(fs::path(created[i].local_path).filename(), created[i].file_name);
  }
  // The export's name is cut, then ".docx" is appended, reaching exactly 255 and ending "n.docx".
  EXPECT_EQ(created[3].file_name.size(), 255u);  // an export is written straight into place
  EXPECT_EQ(created[4].file_name.size(), 255u - 14);
  // inside.txt's parent is the cut folder, and it exists on disk with exactly 255 'd's.
  const fs::path folder = fs::path(created[5].local_path).parent_path();
  EXPECT_EQ(folder.filename(), std::string(255, 'd'));
  EXPECT_TRUE(fs::is_directory(folder));
  bench.expect_registered(created);
  EXPECT_TRUE(bench.engine().wake.pending());
}

// The target path runs through a regular file, so creating it fails with an Io error. No task is
// held and no wake is set.
TEST(DownloadEnqueue, ATargetThatCannotBeCreatedQueuesNothing) {
  EnqueueBench bench;
  testing::write_file(bench.dir() / "plain-file", "x");
  try {
    enqueue_download_items(bench.engine(), {file("1", "one.bin")},
                           (bench.dir() / "plain-file" / "dl").native());
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Io);
  }
  EXPECT_TRUE(bench.engine().snapshot().empty());
  EXPECT_FALSE(bench.engine().wake.pending());
}

TEST(DownloadEnqueue, ATaskWhoseRowCannotBeWrittenIsNowhere) {
  EnqueueBench bench;
  // With the transfers table gone, writing a task's row fails for both directions.
  bench.core.db->with_lock([](sqlite3* conn) { exec_sql(conn, "DROP TABLE download_chunks"); });
  bench.core.db->with_lock([](sqlite3* conn) { exec_sql(conn, "DROP TABLE transfers"); });
  testing::write_file(bench.dir() / "up.txt", "u");
  EXPECT_THROW(enqueue_download_items(bench.engine(), {file("1", "one.bin")}, bench.dir().native()),
               AppError);
  // An upload created against the same broken database fails the same way.
  EXPECT_THROW(create_upload_task(bench.engine(), bench.dir() / "up.txt", "root"), AppError);
  EXPECT_TRUE(bench.engine().snapshot().empty());
  // Neither call leaves a task in the engine or a transfer update event behind.
  EXPECT_TRUE(testing::transfer_updates(*bench.core.events).empty());
}

// find_task's cell is shared with the engine, so its status is written under the cell's own mutex.
// The id is assumed to exist.
void set_status(TransferEngine& engine, const std::string& id, TransferStatus status) {
  auto cell = engine.find_task(id);
  std::lock_guard lock(cell->mutex);
  cell->task.status = status;
}

// As removing a transfer does: out of the map, marked removed.
void remove_task(TransferEngine& engine, const std::string& id) {
  // The map lock is taken before the cell lock, and both are held together. removed is set before
  // the erase, so anyone still holding the cell sees it as removed.
  std::unique_lock lock(engine.tasks_mutex());
  auto cell = engine.tasks_unlocked().at(id);
  {
    std::lock_guard task_lock(cell->mutex);
    cell->removed = true;
  }
  engine.tasks_unlocked().erase(id);
}

TEST(DownloadEnqueue, DownloadsThatCanStillRunNeverShareALocalPath) {
  EnqueueBench bench;
  TransferEngine& engine = bench.engine();
  const fs::path d = bench.dir();
  // The check that local_path is dir/file_name shows that the chosen free name is the one used on
  // disk.
  auto enqueue_one = [&](const DownloadItemInput& item, const fs::path& dir) {
    const auto created = enqueue_download_items(engine, {item}, dir.native());
    EXPECT_EQ(fs::path(created.at(0).local_path), dir / created.at(0).file_name);
    return created.at(0);
  };

  // "report.pdf" taken three times gives "report.pdf", "report (1).pdf" and "report (2).pdf". The
  // two exports clash on "Report.docx" separately. The counter goes before the extension.
  const auto first = enqueue_download_items(
      engine,
      {file("a", "report.pdf"), file("b", "report.pdf"), file("c", "Report", 0, kDocMime),
       file("d", "Report", 0, kDocMime), file("e", "report.pdf")},
      d.native());
  std::vector<std::string> names;
  for (const auto& t : first) names.push_back(t.file_name);
  EXPECT_EQ(names, (std::vector<std::string>{"report.pdf", "report (1).pdf", "Report.docx", "Report (1).docx",
                                             "report (2).pdf"}));
  bench.expect_registered(first);

  // Another folder has its own names.
  EXPECT_EQ(enqueue_one(file("o", "report.pdf"), d / "other").file_name, "report.pdf");
  // The same folder written another way is the same folder.
  EXPECT_EQ(enqueue_one(file("f", "report.pdf"), d / "." / "").file_name, "report (3).pdf");

  // A completed download never writes again: its name is free.
  set_status(engine, first[0].id, TransferStatus::Completed);
  // The completed first[0] frees "report.pdf", so g takes it even though the other names are still
  // held.
  EXPECT_EQ(enqueue_one(file("g", "report.pdf"), d).file_name, "report.pdf");
  // Failed and cancelled ones can be resumed: theirs stay taken; a removed one's is free.
  set_status(engine, first[1].id, TransferStatus::Failed);
  set_status(engine, first[4].id, TransferStatus::Cancelled);
  // first[1] is removed, which frees "(1)". first[4] is cancelled and so keeps "(2)".
  remove_task(engine, first[1].id);
  // h takes the freed "(1)".
  EXPECT_EQ(enqueue_one(file("h", "report.pdf"), d).file_name, "report (1).pdf");
  // i finds "report.pdf" (g), "(1)" (h), "(2)" (cancelled) and "(3)" (f) all taken, so it gets
  // "(4)".
  EXPECT_EQ(enqueue_one(file("i", "report.pdf"), d).file_name, "report (4).pdf");
}

TEST(DownloadEnqueue, DownloadsLoadedAtStartKeepTheirPaths) {
  EnqueueBench bench;
  const fs::path d = bench.dir();
  // Each row is written straight to the database, and recover_transfers then loads it into a new
  // engine.
  auto stored = [&](const std::string& id, const std::string& name, TransferStatus status) {
    TransferTask t;
    t.id = id;
    t.direction = TransferDirection::Download;
    t.status = status;
    t.file_name = name;
    t.local_path = (d / name).native();
    upsert_transfer(*bench.core.db, t);
  };
  stored("t-paused", "x.bin", TransferStatus::Paused);
  stored("t-running", "y.bin", TransferStatus::Running);
  stored("t-done", "z.bin", TransferStatus::Completed);
  auto engine = recover_transfers(bench.core.db, {}, default_settings(), bench.core.clock,
                                  EngineParts{.events = bench.core.events});

  const auto created = enqueue_download_items(
      *engine, {file("1", "x.bin"), file("2", "y.bin"), file("3", "z.bin")}, d.native());
  // The recovered paused and running tasks keep x.bin and y.bin, so the new ones get "(1)". The
  // completed z.bin leaves its name free.
  EXPECT_EQ(local_paths(created), (std::vector<std::string>{d / "x (1).bin", d / "y (1).bin", d / "z.bin"}));
}

// Four threads each enqueue ten files named "same.txt" into one folder at the same time. All 40
// tasks must end up with distinct paths.
TEST(DownloadEnqueue, EnqueuesRunningAtOnceNeverPickTheSamePath) {
  EnqueueBench bench;
  const fs::path d = bench.dir();
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::vector<TransferTask>> results(kThreads);
  {
    // The jthreads join when this block ends, so results is complete before it is read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        std::vector<DownloadItemInput> items;
        for (int k = 0; k < kEach; ++k) items.push_back(file(std::to_string(i * kEach + k), "same.txt"));
        results[i] = enqueue_download_items(bench.engine(), items, d.native());
      });
    }
  }
  std::set<std::string> paths;
  for (const auto& r : results) {
    for (const auto& t : r) paths.insert(t.local_path);
  }
  std::set<std::string> expected{(d / "same.txt").native()};
  // n runs 1 to 39: with "same.txt" itself that is 40 paths, one per task.
  for (int n = 1; n < kThreads * kEach; ++n) expected.insert(d / ("same (" + std::to_string(n) + ").txt"));
  EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace zephlane
