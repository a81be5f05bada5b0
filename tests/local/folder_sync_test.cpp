// The folder sync over real local trees and the fake Google's Drive, through the engine's own
// Drive client: which local entries are compared, skipped or queued, which Drive folders are
// found or made, the order of the work, what an error leaves behind and when the scheduler is
// woken. The engine's scheduler is not running, so a raised wake stays pending for the test.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "engine/enqueue_bench.h"
#include "local/folder_sync.h"
#include "support/unprivileged.h"

namespace zephlane {
namespace {

using drive::testing::file_item;
using drive::testing::folder_item;
using testing::EnqueueBench;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kNotADirectory =
    "Dữ liệu đầu vào không hợp lệ: Đường dẫn đồng bộ phải là một thư mục hợp lệ.";

fakes::DriveItem sized_file(std::string id, std::string name, std::string parent, std::uint64_t size) {
  fakes::DriveItem item = file_item(std::move(id), std::move(name), {std::move(parent)});
  item.size = size;
  return item;
}

// What a sync queued, as (fileName, localPath, driveParentId), in creation order.
using TaskLine = std::tuple<std::string, std::string, std::string>;

}  // namespace

void PrintTo(const LocalScanEntry& e, std::ostream* out) {
  *out << "{" << e.path << ", \"" << e.name << "\", " << (e.is_dir ? "dir" : "file") << ", " << e.size << "}";
}

namespace {

std::vector<TaskLine> stored_task_lines(Database& db) {
  std::vector<TaskLine> out;
  for (const auto& t : testing::stored_tasks(db)) {
    EXPECT_EQ(t.direction, TransferDirection::Upload);
    EXPECT_EQ(t.status, TransferStatus::Queued);
    out.emplace_back(t.file_name, t.local_path, t.drive_parent_id.value_or("<none>"));
  }
  return out;
}

struct SyncBench : EnqueueBench {
  SyncResult sync(const fs::path& local, const std::string& parent) {
    return sync_local_folder_to_drive(engine(), local.native(), parent);
  }
  std::string sync_error(const fs::path& local, const std::string& parent) {
    try {
      sync(local, parent);
      ADD_FAILURE() << "no error";
      return "";
    } catch (const AppError& e) {
      return e.display();
    }
  }
  // Items the fake holds that the test did not seed, as (name, parent), all of them folders.
  std::vector<std::pair<std::string, std::string>> new_folders(const std::set<std::string>& seeded) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& item : fake().items()) {
      if (seeded.contains(item.id)) continue;
      EXPECT_EQ(item.mime_type, "application/vnd.google-apps.folder") << item.name;
      EXPECT_EQ(item.parents.size(), 1u) << item.name;
      out.emplace_back(item.name, item.parents.empty() ? "" : item.parents[0]);
    }
    return out;
  }
  std::set<std::string> item_ids() {
    std::set<std::string> ids;
    for (const auto& item : fake().items()) ids.insert(item.id);
    return ids;
  }
};

TEST(FolderSync, MirrorsATreeBesideTheDriveFoldersInNameOrder) {
  SyncBench bench;
  auto& fake = bench.fake();
  fake.put_item(folder_item("target", "Target"));
  fake.put_item(sized_file("report-old", "report.pdf", "target", 10));  // local one is 11 bytes
  fake.put_item(sized_file("same-old", "same.txt", "target", 10));      // local one is 10 bytes
  fake.put_item(sized_file("album-file", "Album", "target", 10));       // local "Album" is a folder
  fake.put_item(folder_item("docs-folder", "Docs", {"target"}));        // local "Docs" is a file
  fake.put_item(folder_item("music-old", "Music", {"target"}));
  fake.put_item(folder_item("music-other", "Music", {"target"}));  // a second one: the first wins
  fake.put_item(sized_file("dup-1", "dup.bin", "target", 10));
  fake.put_item(sized_file("dup-2", "dup.bin", "target", 4));  // the local one's size, but not first
  fake.put_item(sized_file("case-old", "case.txt", "target", 10));
  fake.put_item({.id = "doc-old",
                 .name = "notes",
                 .mime_type = "application/vnd.google-apps.document",
                 .parents = {"target"}});  // no size: matches an empty local file
  const std::set<std::string> seeded = bench.item_ids();

  const fs::path top = bench.dir() / "top";
  write_file(top / "report.pdf", "eleven byte");
  write_file(top / "same.txt", "ten bytes!");
  write_file(top / "Album" / "p.jpg", "jpg");
  write_file(top / "Docs", "docs");
  write_file(top / "Music" / "song.mp3", "mp3");
  write_file(top / "Music" / ".cache", "hidden");
  write_file(top / "dup.bin", "four");
  write_file(top / "CASE.txt", "ten bytes!");
  write_file(top / "notes", "");
  write_file(top / "a.txt", "a");
  write_file(top / "B.txt", "B");
  write_file(top / "10.txt", "10");
  write_file(top / "9.txt", "9");
  write_file(top / ".hidden.txt", "hidden");
  write_file(top / ".git" / "HEAD", "ref");
  fs::create_symlink(top / "same.txt", top / "link.txt");
  fs::create_directory_symlink(top / "Music", top / "link-dir");
  ASSERT_EQ(::mkfifo((top / "pipe").c_str(), 0600), 0);
  // c1 is level 1 below the chosen folder; c64's contents are the deepest looked at.
  fs::path level = top;
  for (int i = 1; i <= 66; ++i) {
    level /= "c" + std::to_string(i);
    if (i >= 64) write_file(level / ("f" + std::to_string(i) + ".txt"), "f");
  }
  EXPECT_FALSE(bench.engine().wake.pending());

  const SyncResult result = bench.sync(top, "target");

  // Album beside the Drive file of that name, and the chain down to c65, each under its parent.
  const auto created = bench.new_folders(seeded);
  ASSERT_EQ(created.size(), 66u);
  EXPECT_EQ(created[0], std::make_pair(std::string("Album"), std::string("target")));
  std::vector<std::string> chain = {"target"};
  for (int i = 1; i <= 65; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(created[i], std::make_pair("c" + std::to_string(i), chain.back()));
    chain.push_back(bench.drive_id("c" + std::to_string(i), chain.back()));
  }
  std::string album_id;
  for (const auto& item : fake.items()) {
    if (item.name == "Album" && item.id != "album-file") album_id = item.id;
  }
  ASSERT_NE(album_id, "");

  const std::string t = top.native();
  const std::vector<TaskLine> expected = {
      {"10.txt", t + "/10.txt", "target"},
      {"9.txt", t + "/9.txt", "target"},
      {"p.jpg", t + "/Album/p.jpg", album_id},
      {"B.txt", t + "/B.txt", "target"},
      {"CASE.txt", t + "/CASE.txt", "target"},
      {"Docs", t + "/Docs", "target"},
      {"song.mp3", t + "/Music/song.mp3", "music-old"},
      {"a.txt", t + "/a.txt", "target"},
      {"f64.txt", level.parent_path().parent_path().native() + "/f64.txt", chain[64]},
      {"dup.bin", t + "/dup.bin", "target"},
      {"report.pdf", t + "/report.pdf", "target"},
  };
  EXPECT_EQ(stored_task_lines(*bench.core.db), expected);
  bench.expect_registered(testing::stored_tasks(*bench.core.db));
  EXPECT_EQ(result, (SyncResult{11, 2}));  // same.txt and notes skipped
  EXPECT_EQ(sync_result_to_json(result).dump(), R"({"queuedCount":11,"skippedCount":2})");

  // One listing per folder visited, a created one too, in the walk's order; c65 is not listed.
  std::vector<std::string> listed = {"target", album_id, "music-old"};
  listed.insert(listed.end(), chain.begin() + 1, chain.begin() + 65);
  EXPECT_EQ(bench.listed_folders(), listed);
  // Nothing on Drive changes but the new folders: every write is a folder create.
  for (const auto& r : bench.drive_requests()) {
    if (r.method == "GET") continue;
    EXPECT_EQ(r.method + " " + r.path, "POST /drive/v3/files");
    EXPECT_NE(r.body.find(R"("mimeType":"application/vnd.google-apps.folder")"), std::string::npos);
  }
  EXPECT_EQ(fake.item("report-old")->size, 10u);
  EXPECT_TRUE(bench.engine().wake.pending());
}

// Drive keeps the folder names that earlier uploads and syncs gave folders whose local names are
// not UTF-8 (one U+FFFD per invalid byte), so a later sync must name them the same way to find them.
TEST(FolderSync, AFolderNamedWithInvalidUtf8IsFoundAgainByItsStoredName) {
  SyncBench bench;
  bench.fake().put_item(folder_item("target", "Target"));
  bench.fake().put_item(folder_item("synced", "d\uFFFD\uFFFD", {"target"}));  // from "d\xF0\x9F"
  bench.fake().put_item(sized_file("synced-x", "x.txt", "synced", 4));
  const std::set<std::string> seeded = bench.item_ids();
  write_file(bench.dir() / "top" / "d\xF0\x9F" / "x.txt", "same");

  EXPECT_EQ(bench.sync(bench.dir() / "top", "target"), (SyncResult{0, 1}));
  EXPECT_EQ(bench.new_folders(seeded), (std::vector<std::pair<std::string, std::string>>{}));
  EXPECT_TRUE(testing::stored_tasks(*bench.core.db).empty());
}

TEST(FolderSync, ScanKeepsFoldersAndFilesInByteOrderOfTheirNames) {
  testing::TempDir dir;
  const fs::path d = dir.path();
  write_file(d / "b", "12345");
  // Three names that read alike, made neither in byte order nor against it.
  write_file(d / "a\xfe.txt", "xyz");
  write_file(d / "a\xff.txt", "xy");
  write_file(d / "a\xfd.txt", "w");
  write_file(d / "Z" / "inner", "x");
  write_file(d / "ab", "");
  write_file(d / ".x", "hidden");
  fs::create_symlink(d / "b", d / "c-link");
  ASSERT_EQ(::mkfifo((d / "d-pipe").c_str(), 0600), 0);

  std::vector<LocalScanEntry> expected = {
      {d / "Z", "Z", true, 0},
      {d / "ab", "ab", false, 0},
  };
  // Names that read alike keep the order the file system lists them in.
  for (const auto& entry : fs::directory_iterator(d)) {
    const std::string name = entry.path().filename();
    if (name == "a\xfd.txt" || name == "a\xfe.txt" || name == "a\xff.txt") {
      expected.push_back({entry.path(), "a\uFFFD.txt", false, fs::file_size(entry.path())});
    }
  }
  expected.push_back({d / "b", "b", false, 5});
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(scan_local_dir(d), expected);

  try {
    scan_local_dir(d / "missing");
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");
  }
}

TEST(FolderSync, APathThatIsNotADirectoryIsRefusedWithoutAskingDrive) {
  SyncBench bench;
  const fs::path d = bench.dir();
  write_file(d / "real" / "x.txt", "x");
  fs::create_directory_symlink(d / "real", d / "link-to-folder");
  write_file(d / "file.txt", "f");
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
  const struct {
    fs::path local;
    std::string error;
  } cases[] = {
      {d / "link-to-folder", kNotADirectory},
      {d / "file.txt", kNotADirectory},
      {d / "pipe", kNotADirectory},
      {d / "missing", "Lỗi đọc/ghi tệp: No such file or directory (os error 2)"},
      {"", "Lỗi đọc/ghi tệp: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(bench.sync_error(c.local, "root"), c.error);
  }
  EXPECT_TRUE(bench.drive_requests().empty());
  EXPECT_TRUE(testing::stored_tasks(*bench.core.db).empty());
  EXPECT_FALSE(bench.engine().wake.pending());
}

TEST(FolderSync, NothingQueuedRaisesNoWake) {
  SyncBench bench;
  bench.fake().put_item(folder_item("target", "Target"));
  bench.fake().put_item(sized_file("same-old", "same.txt", "target", 4));
  const fs::path d = bench.dir();
  fs::create_directories(d / "empty");
  write_file(d / "unusable" / ".hidden", "h");
  fs::create_symlink(d / "empty", d / "unusable" / "link");
  ASSERT_EQ(::mkfifo((d / "unusable" / "pipe").c_str(), 0600), 0);
  write_file(d / "present" / "same.txt", "same");
  const struct {
    std::string folder;
    SyncResult result;
  } cases[] = {
      {"empty", {0, 0}},
      {"unusable", {0, 0}},
      {"present", {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(bench.sync(d / c.folder, "target"), c.result);
    EXPECT_FALSE(bench.engine().wake.pending());
  }
  EXPECT_TRUE(testing::stored_tasks(*bench.core.db).empty());
  EXPECT_EQ(bench.listed_folders(), (std::vector<std::string>{"target", "target", "target"}));
}

TEST(FolderSync, AnErrorEndsTheWalkKeepingWhatWasQueuedAndWakesNothing) {
  // U+3000 is white space: a folder of only that name has no name left once trimmed. Its bytes
  // sort after the ASCII names and before "\u4E2D.txt".
  const std::string blank = "\u3000";
  const std::string last = "\u4E2D.txt";
  SyncBench bench;
  bench.fake().put_item(folder_item("target", "Target"));
  const fs::path d = bench.dir() / "top";
  write_file(d / "a.txt", "a");
  write_file(d / "z.txt", "z");
  write_file(d / blank / "inside.txt", "i");
  write_file(d / last, "l");
  const std::vector<TaskLine> before_blank = {{"a.txt", (d / "a.txt").native(), "target"},
                                              {"z.txt", (d / "z.txt").native(), "target"}};

  EXPECT_EQ(bench.sync_error(d, "target"), "Dữ liệu đầu vào không hợp lệ: Tên thư mục không được để trống.");
  EXPECT_EQ(stored_task_lines(*bench.core.db), before_blank);
  EXPECT_FALSE(bench.engine().wake.pending());

  // A Drive folder of exactly that name is taken from the listing, so the walk goes on.
  bench.fake().put_item(folder_item("blank-folder", blank, {"target"}));
  EXPECT_EQ(bench.sync(d, "target"), (SyncResult{4, 0}));
  std::vector<TaskLine> expected = before_blank;
  expected.insert(expected.end(), before_blank.begin(), before_blank.end());
  expected.emplace_back("inside.txt", (d / blank / "inside.txt").native(), "blank-folder");
  expected.emplace_back(last, (d / last).native(), "target");
  EXPECT_EQ(stored_task_lines(*bench.core.db), expected);
  EXPECT_TRUE(bench.engine().wake.pending());
}

TEST(FolderSync, DriveRefusalsComeBackUnchanged) {
  SyncBench bench;
  write_file(bench.dir() / "top" / "a.txt", "a");
  EXPECT_EQ(bench.sync_error(bench.dir() / "top", "bad/id"),
            "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: bad/id");
  EXPECT_TRUE(bench.drive_requests().empty());

  bench.fake().push_fault("GET /drive/v3/files",
                          {.status = 404, .body = R"({"error":{"message":"File not found"}})"});
  EXPECT_EQ(bench.sync_error(bench.dir() / "top", "gone-folder"),
            "Lỗi Google Drive API (404): File not found");
  EXPECT_TRUE(testing::stored_tasks(*bench.core.db).empty());
  EXPECT_FALSE(bench.engine().wake.pending());
}

// Runs as an unprivileged user (the `permissions` entry): root reads every folder.
TEST(FolderSyncPermissionTest, AnUnreadableFolderMidwayFailsWithTheIoText) {
  ZEPHLANE_SKIP_AS_ROOT();
  SyncBench bench;
  bench.fake().put_item(folder_item("target", "Target"));
  const fs::path d = bench.dir() / "top";
  write_file(d / "a.txt", "a");
  write_file(d / "b-locked" / "inner.txt", "i");
  write_file(d / "c.txt", "c");
  ASSERT_EQ(::chmod((d / "b-locked").c_str(), 0), 0);

  const std::string error = bench.sync_error(d, "target");
  ::chmod((d / "b-locked").c_str(), 0700);

  EXPECT_EQ(error, "Lỗi đọc/ghi tệp: Permission denied (os error 13)");
  EXPECT_EQ(stored_task_lines(*bench.core.db),
            (std::vector<TaskLine>{{"a.txt", (d / "a.txt").native(), "target"}}));
  EXPECT_EQ(bench.engine().snapshot().size(), 1u);
  EXPECT_NE(bench.drive_id("b-locked", "target"), "") << "the folder made before the scan stays";
  EXPECT_FALSE(bench.engine().wake.pending());
}

TEST(FolderSyncCommand, ReadsItsTwoTextArgumentsAsSentAndAnswersTheCounts) {
  SyncBench bench;
  bench.fake().put_item(folder_item("target", "Target"));
  const fs::path d = bench.dir() / "top";
  write_file(d / "new.txt", "new");
  const std::string cmd = "sync_local_folder_to_drive";
  const struct {
    Json args;
    std::string error;
  } refusals[] = {
      {{{"driveParentId", "target"}},
       "invalid args `localDir` for command `sync_local_folder_to_drive`: command "
       "sync_local_folder_to_drive missing required key localDir"},
      {{{"localDir", d.native()}},
       "invalid args `driveParentId` for command `sync_local_folder_to_drive`: command "
       "sync_local_folder_to_drive missing required key driveParentId"},
      {{{"localDir", 7}, {"driveParentId", "target"}},
       "invalid args `localDir` for command `sync_local_folder_to_drive`: invalid type: integer `7`, "
       "expected a string"},
      {{{"localDir", d.native()}, {"driveParentId", nullptr}},
       "invalid args `driveParentId` for command `sync_local_folder_to_drive`: invalid type: null, "
       "expected a string"},
      // Not trimmed: the path with a trailing blank does not exist, the id with one is invalid.
      {{{"localDir", d.native() + " "}, {"driveParentId", "target"}},
       "Lỗi đọc/ghi tệp: No such file or directory (os error 2)"},
      {{{"localDir", d.native()}, {"driveParentId", " target"}},
       "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ:  target"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(bench.error(cmd, c.args), c.error);
  }
  EXPECT_TRUE(bench.drive_requests().empty());

  const Json answer = bench.ok(cmd, {{"localDir", d.native()}, {"driveParentId", "target"}});
  EXPECT_EQ(answer.dump(), R"({"queuedCount":1,"skippedCount":0})");
  EXPECT_EQ(stored_task_lines(*bench.core.db),
            (std::vector<TaskLine>{{"new.txt", (d / "new.txt").native(), "target"}}));
  EXPECT_TRUE(bench.engine().wake.pending());
}

}  // namespace
}  // namespace zephlane
