// The Drive commands' argument reading: each argument is read in the order the command names
// them, so with several bad ones the error names the first.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace zephlane {
namespace {

TEST(DriveCommandArgs, TheFirstBadArgumentIsTheOneReported) {
  const struct {
    const char* command;
    Json args;
    const char* first_key;
  } cases[] = {
      {"list_drive_files", {{"folderId", 1}, {"searchQuery", 2}}, "folderId"},
      {"create_drive_folder", {{"name", 1}, {"parentId", 2}}, "name"},
      {"move_drive_files", {{"fileIds", 1}, {"targetParentId", 2}}, "fileIds"},
      {"rename_drive_file", {{"fileId", 1}, {"newName", 2}}, "fileId"},
      {"delete_drive_files", {{"fileIds", 1}, {"permanent", "yes"}}, "fileIds"},
      {"create_drive_share_links", {{"fileIds", 1}, {"role", 2}}, "fileIds"},
      {"remove_shared_drive_files", {{"fileIds", 1}, {"userEmail", 2}}, "fileIds"},
      {"get_drive_thumbnail",
       {{"fileId", 1}, {"thumbnailLink", 2}, {"mimeType", 3}, {"size", "x"}},
       "fileId"},
  };
  testing::CoreFixture core;
  for (const auto& c : cases) {
    const CommandReply reply = core.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command;
    const std::string prefix =
        std::string("invalid args `") + c.first_key + "` for command `" + c.command + "`";
    EXPECT_EQ(reply.value.get<std::string>().rfind(prefix, 0), 0u) << reply.value.dump();
  }
}

}  // namespace
}  // namespace zephlane
