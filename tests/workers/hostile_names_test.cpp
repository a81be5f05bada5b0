// Drive names made to escape the download folder ("..", "/", NUL, bidi controls, names too long
// for the file system), downloaded for real from the fake Google, one by one and inside a folder
// download: every byte lands inside the target folder under the name the safe-name rule gives,
// and a name the file system cannot hold is refused with nothing written anywhere.
#include <gtest/gtest.h>

#include <set>
#include <thread>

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

TEST(HostileDriveNames, ANameTooLongForTheFileSystemIsRefusedAndWritesNothing) {
  struct Case {
    const char* name;
    std::string drive_name;
    bool folder;
    std::vector<std::string> made;  // what may appear below the target: folders made before the refusal
  };
  const std::string long_name(10000, 'a');
  const Case cases[] = {
      {"a file of 10,000 characters", long_name, false, {}},
      {"a file of 10,000 characters after ../", "../" + long_name, false, {}},
      {"a folder of 10,000 characters", long_name, true, {}},
      {"a file of 10,000 characters inside a folder", "../listed", true, {".._listed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferBench b;
    b.target = b.core.dir.path() / "one" / "two" / "three" / "downloads";
    b.seed("long", 10);
    b.fake().put_item(drive::testing::folder_item("dir", c.drive_name));
    b.fake().put_item({.id = "child", .name = long_name, .parents = {"dir"}, .size = 10});
    fs::create_directories(b.target);
    const auto before = tree(b.core.dir.path());
    const std::string error =
        b.error("enqueue_downloads",
                {{"items", Json::array({{{"fileId", c.folder ? "dir" : "long"},
                                         {"name", c.drive_name},
                                         {"size", 10},
                                         {"mimeType", c.folder ? "application/vnd.google-apps.folder"
                                                               : "application/octet-stream"},
                                         {"md5Checksum", nullptr},
                                         {"isFolder", c.folder}}})},
                 {"targetDir", b.target.string()}});
    EXPECT_TRUE(error.starts_with("Dữ liệu đầu vào không hợp lệ: Tên tệp/thư mục không hợp lệ: "))
        << error.substr(0, 200);
    EXPECT_TRUE(b.ok("list_transfers").empty());
    auto expected = before;
    for (const auto& name : c.made) expected.insert(b.target / name);
    EXPECT_EQ(tree(b.core.dir.path()), expected);
  }
}

}  // namespace
}  // namespace zephlane
