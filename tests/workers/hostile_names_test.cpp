// Drive names made to escape the download folder ("..", "/", NUL, bidi controls, names too long
// for the file system), downloaded for real from the fake Google, one by one and inside a folder
// download: every byte lands inside the target folder under the name the safe-name rule gives,
// a name the file system cannot hold is shortened to one it can, and a path the system cannot
// hold fails that file alone.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "core/utf8.h"
#include "engine/safe_names.h"
#include "workers/transfer_bench.h"

namespace zephlane {
namespace {

using testing::md5_hex;
using testing::read_file;
using testing::TransferBench;
namespace fs = std::filesystem;

using namespace std::string_literals;

// A Drive name and the local name it must land under.
struct HostileName {
  std::string drive;
  std::string local;
};

const std::vector<HostileName>& hostile_names() {
  static const std::vector<HostileName> names = {
      {"../up-one.bin", ".._up-one.bin"},
      {"../../../up-three.bin", ".._.._.._up-three.bin"},
      {"..", "_"},
      {"./.", "._"},
      {"/etc/zephlane-absolute", "_etc_zephlane-absolute"},
      {"a/../../b.bin", "a_.._.._b.bin"},
      {"..\\..\\back.bin", ".._.._back.bin"},
      {"nul\0../after.bin"s, "nul_.._after.bin"},
      {"\xE2\x80\xAEnib.exe", "\xE2\x80\xAEnib.exe"},  // U+202E stays: it moves no byte anywhere
      {"\xE2\x80\x8F../rlm.bin", "\xE2\x80\x8F.._rlm.bin"},
      {"line\nbreak\r.bin", "line_break_.bin"},
      {"trailing dots... ", "trailing dots"},
  };
  return names;
}

// The MD5 of a landed file, "missing" when there is none.
std::string md5_of(const fs::path& path) {
  const auto bytes = read_file(path);
  return bytes ? md5_hex(*bytes) : "missing";
}

// Every path below `root`, files and folders alike.
std::set<fs::path> tree(const fs::path& root) {
  std::set<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) out.insert(entry.path());
  return out;
}

// The paths that appeared below `root` and are not inside `target`.
std::vector<fs::path> outside(const std::set<fs::path>& before, const fs::path& root,
                              const fs::path& target) {
  std::vector<fs::path> out;
  const fs::path inside = fs::weakly_canonical(target);
  for (const auto& p : tree(root)) {
    if (before.count(p)) continue;
    // The target's own parents, made for it.
    if (std::mismatch(p.begin(), p.end(), target.begin(), target.end()).first == p.end()) continue;
    const fs::path real = fs::weakly_canonical(p);
    const auto [end, _] = std::mismatch(inside.begin(), inside.end(), real.begin(), real.end());
    if (end != inside.end()) out.push_back(p);
  }
  return out;
}

// Seeds one file per hostile name below `parent` on the fake; answers the bytes by local name.
std::map<std::string, std::string> seed_names(TransferBench& b, const std::string& prefix,
                                              const std::string& parent) {
  std::map<std::string, std::string> bytes_by_local;
  std::uint32_t seed = 1;
  for (const auto& n : hostile_names()) {
    const std::string id = prefix + std::to_string(seed);
    const std::string bytes = testing::random_bytes(1000 + seed, seed);
    b.fake().put_item({.id = id,
                       .name = n.drive,
                       .parents = {parent},
                       .size = bytes.size(),
                       .md5_checksum = md5_hex(bytes)});
    b.fake().seed_file_content(id, bytes);
    bytes_by_local[n.local] = bytes;
    ++seed;
  }
  return bytes_by_local;
}

// Runs scheduler passes until every task has ended; each must have completed.
void run_all(TransferBench& b, const Json& tasks) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto ended = [&] {
    for (const auto& t : tasks) {
      const std::string id = t.at("id").get<std::string>();
      const TransferStatus status = b.task(id).status;
      if (b.engine().is_spawned(id) || is_active(status) || status == TransferStatus::Queued) return false;
    }
    return true;
  };
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    run_scheduler_pass(b.engine());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const auto& t : tasks) {
    const TransferTask done = b.task(t.at("id").get<std::string>());
    EXPECT_EQ(done.status, TransferStatus::Completed)
        << done.file_name << ": " << done.error_message.value_or("");
  }
}

TEST(HostileDriveNames, SingleFilesLandInsideTheTargetUnderTheSafeName) {
  TransferBench b;
  // Deep enough that even "../../../x" taken literally would still be inside the bench's folder.
  b.target = b.core.dir.path() / "one" / "two" / "three" / "downloads";
  const auto bytes_by_local = seed_names(b, "f", "root");
  const auto before = tree(b.core.dir.path());

  Json items = Json::array();
  std::uint32_t seed = 1;
  for (const auto& n : hostile_names()) {
    const std::string id = "f" + std::to_string(seed++);
    items.push_back({{"fileId", id},
                     {"name", n.drive},
                     {"size", bytes_by_local.at(n.local).size()},
                     {"mimeType", "application/octet-stream"},
                     {"md5Checksum", nullptr},
                     {"isFolder", false}});
  }
  const Json tasks = b.ok("enqueue_downloads", {{"items", items}, {"targetDir", b.target.string()}});
  ASSERT_EQ(tasks.size(), hostile_names().size());
  run_all(b, tasks);

  EXPECT_EQ(outside(before, b.core.dir.path(), b.target), std::vector<fs::path>{});
  std::set<std::string> landed;
  for (const auto& entry : fs::directory_iterator(b.target)) landed.insert(entry.path().filename().string());
  for (const auto& n : hostile_names()) {
    SCOPED_TRACE(n.local);
    EXPECT_EQ(sanitize_file_name(n.drive), n.local) << "the table and the rule disagree";
    EXPECT_EQ(md5_of(b.target / n.local), md5_hex(bytes_by_local.at(n.local)));
  }
  EXPECT_EQ(landed.size(), hostile_names().size());
}

TEST(HostileDriveNames, AFolderDownloadKeepsEveryLevelInsideTheTarget) {
  TransferBench b;
  b.target = b.core.dir.path() / "one" / "two" / "three" / "downloads";
  // A folder named "..", holding the hostile names and a folder named "../..", holding them again.
  b.fake().put_item(drive::testing::folder_item("top", ".."));
  b.fake().put_item(drive::testing::folder_item("inner", "../..", {"top"}));
  const auto top_bytes = seed_names(b, "t", "top");
  const auto inner_bytes = seed_names(b, "i", "inner");
  const auto before = tree(b.core.dir.path());

  const Json tasks =
      b.ok("enqueue_downloads", {{"items", Json::array({{{"fileId", "top"},
                                                         {"name", ".."},
                                                         {"size", 0},
                                                         {"mimeType", "application/vnd.google-apps.folder"},
                                                         {"md5Checksum", nullptr},
                                                         {"isFolder", true}}})},
                                 {"targetDir", b.target.string()}});
  ASSERT_EQ(tasks.size(), 2 * hostile_names().size());
  run_all(b, tasks);

  EXPECT_EQ(outside(before, b.core.dir.path(), b.target), std::vector<fs::path>{});
  const fs::path top = b.target / "_";
  const fs::path inner = top / ".._";  // trailing dots go
  for (const auto& n : hostile_names()) {
    SCOPED_TRACE(n.local);
    EXPECT_EQ(md5_of(top / n.local), md5_hex(top_bytes.at(n.local)));
    EXPECT_EQ(md5_of(inner / n.local), md5_hex(inner_bytes.at(n.local)));
  }
}

// A name too long for the file system is shortened on a character boundary, keeping its
// extension, and the download goes on: a folder holding a 300-byte Vietnamese name between two
// ordinary files, and a sub-folder named with 300 bytes, all land inside the target.
TEST(HostileDriveNames, ANameTooLongForTheFileSystemIsShortenedAndEverythingLands) {
  TransferBench b;
  b.target = b.core.dir.path() / "one" / "two" / "three" / "downloads";
  std::string video;
  for (int i = 0; i < 9; ++i) video += "Phim tài liệu về Hà Nội ";  // 32 bytes each
  video += "aaaaaaaa.mp4";
  std::string long_folder;
  for (int i = 0; i < 27; ++i) long_folder += "Thư mục ";  // 11 bytes each
  long_folder += "abc";
  ASSERT_EQ(video.size(), 300u);
  ASSERT_EQ(long_folder.size(), 300u);
  // Listed in this order: the long name between the two ordinary files, then the long folder.
  b.fake().put_item(drive::testing::folder_item("dir", "Tải về"));
  std::map<std::string, std::string> bytes_by_id;
  std::uint32_t seed = 1;
  for (const auto& [id, name, parent] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"a", "a.txt", "dir"}, {"v", video, "dir"}, {"z", "z.txt", "dir"}, {"i", "inner.txt", "sub"}}) {
    if (id == "i") b.fake().put_item(drive::testing::folder_item("sub", long_folder, {"dir"}));
    const std::string bytes = testing::random_bytes(3'000'000 + seed, seed);
    b.fake().put_item(
        {.id = id, .name = name, .parents = {parent}, .size = bytes.size(), .md5_checksum = md5_hex(bytes)});
    b.fake().seed_file_content(id, bytes);
    bytes_by_id[id] = bytes;
    ++seed;
  }
  const auto before = tree(b.core.dir.path());

  const Json tasks =
      b.ok("enqueue_downloads", {{"items", Json::array({{{"fileId", "dir"},
                                                         {"name", "Tải về"},
                                                         {"size", 0},
                                                         {"mimeType", "application/vnd.google-apps.folder"},
                                                         {"md5Checksum", nullptr},
                                                         {"isFolder", true}}})},
                                 {"targetDir", b.target.string()}});
  ASSERT_EQ(tasks.size(), 4u);
  run_all(b, tasks);

  EXPECT_EQ(outside(before, b.core.dir.path(), b.target), std::vector<fs::path>{});
  const fs::path dir = b.target / "Tải về";
  EXPECT_EQ(md5_of(dir / "a.txt"), md5_hex(bytes_by_id["a"]));
  EXPECT_EQ(md5_of(dir / "z.txt"), md5_hex(bytes_by_id["z"]));
  std::vector<fs::path> shortened;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "a.txt" && name != "z.txt") shortened.push_back(entry.path());
  }
  ASSERT_EQ(shortened.size(), 2u);
  for (const fs::path& path : shortened) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_valid_utf8(name));
    if (fs::is_directory(path)) {
      EXPECT_LE(name.size(), 255u);
      EXPECT_TRUE(long_folder.starts_with(name));
      EXPECT_EQ(md5_of(path / "inner.txt"), md5_hex(bytes_by_id["i"]));
    } else {
      // Room was left for the partial file's ".zephlane.part".
      EXPECT_LE(name.size(), 255u - std::string(kPartialSuffix).size());
      EXPECT_TRUE(name.ends_with(".mp4"));
      EXPECT_TRUE(video.starts_with(name.substr(0, name.size() - 4)));
      EXPECT_EQ(md5_of(path), md5_hex(bytes_by_id["v"]));
    }
  }
}

// A file Drive lists with size 0 is looked up again when its download starts and may have grown
// by then: its local name, 250 bytes, still leaves room for the partial file's suffix.
TEST(HostileDriveNames, AFileListedEmptyThatHasGrownLandsUnderALongName) {
  TransferBench b;
  const std::string name = std::string(246, 'g') + ".bin";
  const std::string bytes = testing::random_bytes(2'000'000, 5);
  b.fake().put_item({.id = "grown",
                     .name = name,
                     .parents = {"root"},
                     .size = bytes.size(),
                     .md5_checksum = md5_hex(bytes)});
  b.fake().seed_file_content("grown", bytes);

  const TransferTask done = b.run(b.enqueue("grown", name, 0, std::nullopt));
  EXPECT_EQ(done.status, TransferStatus::Completed) << done.error_message.value_or("");
  EXPECT_LE(done.file_name.size(), 255u - std::string(kPartialSuffix).size());
  EXPECT_TRUE(name.starts_with(done.file_name.substr(0, done.file_name.size() - 4)));
  EXPECT_EQ(md5_of(done.local_path), md5_hex(bytes));
  EXPECT_EQ(fs::path(done.local_path).parent_path(), b.target);
}

// A local path longer than the system takes fails that download alone, with the reason, in a
// folder whose other files are queued and land: a file with a long name, and a file inside a
// folder whose own path is already too long (that folder is not made).
TEST(HostileDriveNames, APathLongerThanTheSystemTakesFailsThatFileAlone) {
  TransferBench b;
  b.target = b.core.dir.path();
  while (b.target.native().size() < 3950) b.target /= std::string(200, 'p');
  const std::string long_name = std::string(200, 'n') + ".bin";
  const std::string long_folder(200, 'f');
  b.fake().put_item(drive::testing::folder_item("dir", "dir"));
  b.fake().put_item(drive::testing::folder_item("sub", long_folder, {"dir"}));
  std::map<std::string, std::string> bytes_by_id;
  std::uint32_t seed = 1;
  for (const auto& [id, name, parent] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"a", "a.txt", "dir"},
                                                                      {"long", long_name, "dir"},
                                                                      {"i", "inner.txt", "sub"},
                                                                      {"z", "z.txt", "dir"}}) {
    const std::string bytes = testing::random_bytes(1000 + seed, seed);
    b.fake().put_item(
        {.id = id, .name = name, .parents = {parent}, .size = bytes.size(), .md5_checksum = md5_hex(bytes)});
    b.fake().seed_file_content(id, bytes);
    bytes_by_id[id] = bytes;
    ++seed;
  }

  const Json tasks =
      b.ok("enqueue_downloads", {{"items", Json::array({{{"fileId", "dir"},
                                                         {"name", "dir"},
                                                         {"size", 0},
                                                         {"mimeType", "application/vnd.google-apps.folder"},
                                                         {"md5Checksum", nullptr},
                                                         {"isFolder", true}}})},
                                 {"targetDir", b.target.string()}});
  const std::string too_long = "Dữ liệu đầu vào không hợp lệ: Đường dẫn tới tệp/thư mục quá dài: ";
  const struct {
    std::string id;
    std::optional<std::string> error;  // none: queued
  } expected[] = {{"i", too_long + "inner.txt"},
                  {"a", std::nullopt},
                  {"long", too_long + long_name},
                  {"z", std::nullopt}};
  ASSERT_EQ(tasks.size(), std::size(expected)) << tasks.dump();
  Json queued = Json::array();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(tasks[i].at("driveFileId"), expected[i].id);
    if (expected[i].error) {
      EXPECT_EQ(tasks[i].at("status"), "failed");
      EXPECT_EQ(tasks[i].at("errorMessage"), *expected[i].error);
      EXPECT_EQ(b.task(tasks[i].at("id")).status, TransferStatus::Failed);
    } else {
      EXPECT_EQ(tasks[i].at("status"), "queued");
      queued.push_back(tasks[i]);
    }
  }
  run_all(b, queued);
  EXPECT_EQ(md5_of(b.target / "dir" / "a.txt"), md5_hex(bytes_by_id["a"]));
  EXPECT_EQ(md5_of(b.target / "dir" / "z.txt"), md5_hex(bytes_by_id["z"]));
  EXPECT_EQ(std::distance(fs::directory_iterator(b.target / "dir"), fs::directory_iterator()), 2);
}

// Two Drive folders whose names share their first 255 bytes would meet in one shortened local
// folder: the second gets a folder of its own, numbered as a file would be, whether they are
// siblings inside a chosen folder or chosen side by side.
TEST(HostileDriveNames, FoldersWhoseNamesShareTheirFirst255BytesStayApart) {
  const std::string first = std::string(260, 's') + "A";
  const std::string second = std::string(260, 's') + "B";
  const struct {
    const char* what;
    bool choose_parent;
  } cases[] = {{"siblings in a chosen folder", true}, {"chosen side by side", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TransferBench b;
    b.fake().put_item(drive::testing::folder_item("dir", "dir"));
    b.fake().put_item(drive::testing::folder_item("one", first, {"dir"}));
    b.fake().put_item(drive::testing::folder_item("two", second, {"dir"}));
    std::map<std::string, std::string> bytes_by_id;
    for (const auto& [id, parent, seed] : std::vector<std::tuple<std::string, std::string, std::uint32_t>>{
             {"f1", "one", 1}, {"f2", "two", 2}}) {
      const std::string bytes = testing::random_bytes(5000 + seed, seed);
      b.fake().put_item({.id = id,
                         .name = "f.txt",
                         .parents = {parent},
                         .size = bytes.size(),
                         .md5_checksum = md5_hex(bytes)});
      b.fake().seed_file_content(id, bytes);
      bytes_by_id[id] = bytes;
    }
    auto folder = [](const std::string& id, const std::string& name) {
      return Json{{"fileId", id},
                  {"name", name},
                  {"size", 0},
                  {"mimeType", "application/vnd.google-apps.folder"},
                  {"md5Checksum", nullptr},
                  {"isFolder", true}};
    };
    const Json items = c.choose_parent ? Json::array({folder("dir", "dir")})
                                       : Json::array({folder("one", first), folder("two", second)});
    const fs::path parent = c.choose_parent ? b.target / "dir" : b.target;
    const Json tasks = b.ok("enqueue_downloads", {{"items", items}, {"targetDir", b.target.string()}});
    ASSERT_EQ(tasks.size(), 2u);
    run_all(b, tasks);
    EXPECT_EQ(md5_of(parent / std::string(255, 's') / "f.txt"), md5_hex(bytes_by_id["f1"]));
    EXPECT_EQ(md5_of(parent / (std::string(251, 's') + " (1)") / "f.txt"), md5_hex(bytes_by_id["f2"]));
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 2);
  }
}

}  // namespace
}  // namespace zephlane
