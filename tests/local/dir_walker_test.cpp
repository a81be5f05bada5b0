// The folder walk over real folders, where the tree changes while it is walked.
#include "local/dir_walker.h"

#include <set>

#include <gtest/gtest.h>

#include "local/local_fs_support.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

// A folder listed as a folder and swapped for a link before the walk enters it: the walk reports
// an error for it and never lists what the link points to.
TEST(DirWalker, AFolderSwappedForALinkAfterItWasListedIsNotEntered) {
  testing::TempDir tmp;
  const fs::path root = tmp.path() / "Docs";
  write_file(root / "sub" / "mine.txt", "mine");
  write_file(tmp.path() / "outside" / "secret.txt", "not to be listed");

  DirWalker walk(root);
  std::set<std::string> relative;
  std::optional<WalkEntry> swapped;
  while (auto entry = walk.next()) {
    if (entry->error) {
      swapped = entry;
      continue;
    }
    relative.insert(entry->relative);
    if (entry->relative == "sub") {
      fs::rename(root / "sub", tmp.path() / "moved");
      fs::create_directory_symlink(tmp.path() / "outside", root / "sub");
    }
  }
  EXPECT_EQ(relative, (std::set<std::string>{"", "sub"}));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->path, root / "sub");
  // A link opened as a folder without following it: ENOTDIR (or ELOOP, as the kernel sees it).
  EXPECT_TRUE(swapped->error.value() == ENOTDIR || swapped->error.value() == ELOOP) << swapped->error;
}

}  // namespace
}  // namespace zephlane
