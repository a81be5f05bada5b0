// The pseudo ids ("root", "trash", "shared-drives", "shared-with-me") name views of the page,
// never an item: every command that acts on the items it names refuses them with the invalid-id
// text before anything is sent, so deleting "trash" can never reach Drive's empty-trash address.
#include <gtest/gtest.h>

#include "drive/share_bench.h"

namespace zephlane::drive {
namespace {

using testing::file_item;

TEST(ItemIds, PseudoIdsAreRefusedWhereAnIdNamesTheItemActedOn) {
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
      const std::string text = reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
      EXPECT_NE(text.find(std::string("ID Google Drive không hợp lệ: ") + id), std::string::npos) << text;
      EXPECT_EQ(bench.request_lines(), std::vector<std::string>{});
    }
  }
  EXPECT_TRUE(bench.fake().item("trashed"));
}

TEST(ItemIds, RootStaysAMoveDestination) {
  testing::ShareBench bench;
  bench.fake().put_item(testing::folder_item("f", "F"));
  bench.fake().put_item(file_item("a", "a", {"f"}));
  const Json moved = bench.ok("move_drive_files", {{"fileIds", {"a"}}, {"targetParentId", "root"}});
  EXPECT_EQ(moved[0]["parents"], Json::array({"root"}));
}

}  // namespace
}  // namespace zephlane::drive
