// The pseudo ids ("root", "trash", "shared-drives", "shared-with-me") name views of the page,
// never an item: every command that acts on the items it names refuses them with the invalid-id
// text before anything is sent, so deleting "trash" can never reach Drive's empty-trash address.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "drive/share_bench.h"

namespace zephlane::drive {
namespace {

using testing::file_item;

TEST(ItemIds, PseudoIdsAreRefusedWhereAnIdNamesTheItemActedOn) {
  // "root" is refused here as the item acted on but stays a valid destination, as
  // RootStaysADestination shows.
  const char* pseudo_ids[] = {"root", "trash", "shared-drives", "shared-with-me"};
  const std::function<Json(const std::string&)> calls[] = {
      [](const std::string& id) {
        return Json{{"fileIds", {id}}, {"permanent", true}};
      },
      [](const std::string& id) {
        return Json{{"fileIds", {id}}, {"permanent", false}};
      },
      [](const std::string& id) {
        return Json{{"fileIds", {id}}};
      },
      [](const std::string& id) {
        return Json{{"fileIds", {id}}, {"targetParentId", "root"}};
      },
      [](const std::string& id) {
        return Json{{"fileId", id}, {"newName", "x"}};
      },
      [](const std::string& id) {
        return Json{{"fileIds", {id}}};
      },
      [](const std::string& id) {
        return Json{{"fileIds", {id}}};
      },
      [](const std::string& id) {
        return Json{{"fileIds", {id}}, {"userEmail", "test.user@example.com"}};
      },
  };
  // Paired with calls by index: delete appears twice, once permanent and once to trash.
  const char* commands[] = {"delete_drive_files",       "delete_drive_files",
                            "restore_drive_files",      "move_drive_files",
                            "rename_drive_file",        "create_drive_share_links",
                            "revoke_drive_share_links", "remove_shared_drive_files"};
  testing::ShareBench bench;
  bench.fake().put_item(file_item("trashed", "t"));
  for (const char* id : pseudo_ids) {
    for (std::size_t i = 0; i < std::size(commands); ++i) {
      SCOPED_TRACE(std::string(commands[i]) + " " + id);
      bench.fake().clear_requests();
      const CommandReply reply = bench.core.call(commands[i], calls[i](id));
      // The reply may not be a string, so its dump is searched for the invalid-id text with the
      // id.
      const std::string text = reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
      EXPECT_NE(text.find(std::string("ID Google Drive không hợp lệ: ") + id), std::string::npos) << text;
      // No request is sent for any command and pseudo id.
      EXPECT_EQ(bench.request_lines(), std::vector<std::string>{});
    }
  }
  // The seeded item is still in the fake after every refused call.
  EXPECT_TRUE(bench.fake().item("trashed"));
}

// The views hold no items of their own: a file sent "into" the trash would make the duplicate
// check list the trash and skip the upload as already there.
TEST(ItemIds, ViewsAreRefusedWhereAnIdNamesAFolderToTakeItems) {
  testing::ShareBench bench;
  const std::filesystem::path local = bench.core.dir.path() / "local";
  std::filesystem::create_directories(local / "sub");
  testing::write_file(local / "a.txt", "abc");
  const std::string file = (local / "a.txt").string();
  bench.fake().put_item(file_item("a", "a"));
  const std::pair<const char*, std::function<Json(const std::string&)>> calls[] = {
      {"enqueue_uploads",
       [&](const std::string& id) {
         // One file and one folder are queued, so the folder path of the upload is covered too.
         return Json{{"paths", {file, local.string()}}, {"driveParentId", id}};
       }},
      {"enqueue_uploads",
       [](const std::string& id) {
         // An empty path list is still refused for its parent id, unlike move with no ids, which
         // skips every check.
         return Json{{"paths", Json::array()}, {"driveParentId", id}};
       }},
      {"compress_and_enqueue_upload",
       [&](const std::string& id) {
         return Json{{"paths", {file}},
                     {"archiveName", "a"},
                     {"compressionLevel", "store"},
                     {"keepLocalCopy", false},
                     {"driveParentId", id}};
       }},
      {"sync_local_folder_to_drive",
       [&](const std::string& id) {
         return Json{{"localDir", local.string()}, {"driveParentId", id}};
       }},
      {"create_drive_folder",
       [](const std::string& id) {
         return Json{{"name", "New"}, {"parentId", id}};
       }},
      {"move_drive_files",
       [](const std::string& id) {
         return Json{{"fileIds", {"a"}}, {"targetParentId", id}};
       }},
  };
  // "root" is left out of this list because it is a real destination.
  for (const char* id : {"trash", "shared-with-me", "shared-drives"}) {
    for (const auto& [command, args] : calls) {
      SCOPED_TRACE(std::string(command) + " " + id);
      bench.fake().clear_requests();
      const std::string text = bench.error(command, args(id));
      EXPECT_EQ(text, std::string("Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: ") + id);
      EXPECT_EQ(bench.request_lines(), std::vector<std::string>{});
      // No transfer is queued by any refused call.
      EXPECT_EQ(bench.ok("list_transfers"), Json::array());
    }
  }
  // "a" keeps its default parent "root" after every refused move.
  EXPECT_EQ(bench.fake().item("a")->parents, std::vector<std::string>{"root"});
}

TEST(ItemIds, EveryPseudoIdIsRefusedAsADownloadSource) {
  testing::ShareBench bench;
  const std::filesystem::path target = bench.core.dir.path() / "downloads";
  for (const char* id : {"root", "trash", "shared-with-me", "shared-drives"}) {
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::string(id) + (folder ? " as a folder" : " as a file"));
      bench.fake().clear_requests();
      const Json item = {
          {"fileId", id}, {"name", "x"}, {"size", 0}, {"mimeType", "text/plain"}, {"isFolder", folder}};
      const std::string text =
          bench.error("enqueue_downloads", {{"items", Json::array({item})}, {"targetDir", target.string()}});
      EXPECT_EQ(text, std::string("Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: ") + id);
      EXPECT_EQ(bench.request_lines(), std::vector<std::string>{});
      EXPECT_EQ(bench.ok("list_transfers"), Json::array());
      // The refusal comes before the target folder is created.
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

TEST(ItemIds, RootStaysADestination) {
  testing::ShareBench bench;
  bench.fake().put_item(testing::folder_item("f", "F"));
  bench.fake().put_item(file_item("a", "a", {"f"}));
  // The file in folder "f" is moved into "root", which replaces its parent.
  const Json moved = bench.ok("move_drive_files", {{"fileIds", {"a"}}, {"targetParentId", "root"}});
  EXPECT_EQ(moved[0]["parents"], Json::array({"root"}));
  const Json made = bench.ok("create_drive_folder", {{"name", "New"}, {"parentId", "root"}});
  EXPECT_EQ(made["parents"], Json::array({"root"}));

  const std::filesystem::path local = bench.core.dir.path() / "local";
  std::filesystem::create_directories(local);
  testing::write_file(local / "b.txt", "abc");
  const Json queued =
      bench.ok("enqueue_uploads", {{"paths", {(local / "b.txt").string()}}, {"driveParentId", "root"}});
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["driveParentId"], "root");
  const Json synced =
      bench.ok("sync_local_folder_to_drive", {{"localDir", local.string()}, {"driveParentId", "root"}});
  // The sync queues the one file, b.txt, in the local folder.
  EXPECT_EQ(synced["queuedCount"], 1);
}

}  // namespace
}  // namespace zephlane::drive
