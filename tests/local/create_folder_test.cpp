// The name rule for typed local names, and making one new local folder with it.
#include "local/create_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/error.h"
#include "local/file_names.h"
#include "local/local_fs_support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Refused names cover the empty name, names of only dots, a trailing dot, path separators, the
// listed punctuation and control characters (C0, DEL, and C1 such as U+0085). A leading dot, inner
// dots, spaces, a no-break space and non-ASCII letters are accepted, so "...a" passes while "a."
// does not.
TEST(FileNameRule, RefusedAndAcceptedNames) {
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"", true},        {".", true},        {"..", true},       {"a.", true},        {"a..", true},
      {"a/b", true},     {"a:b", true},      {"a|b", true},      {"a\\b", true},      {"a\"b", true},
      {"a*b", true},     {"a<b", true},      {"a>b", true},      {"a?b", true},       {"a\tb", true},
      {"a\nb", true},    {"a\x1f", true},    {"a\x7f", true},    {"a\u0085b", true},  {"a\u009fb", true},
      {".cache", false}, {"a b", false},     {"Báo cáo", false}, {"a\u00a0b", false}, {"...a", false},
      {"日本語", false}, {"a\u00a0", false}, {"a.b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_invalid_file_name(c.name), c.refused) << c.name;
}

// Returns the AppError that creation threw; a creation that succeeds throws runtime_error instead,
// so the calling test fails rather than checking an invented error.
AppError creation_error(const std::string& parent, const std::string& name) {
  try {
    create_local_folder(parent, name);
  } catch (const AppError& e) {
    return e;
  }
  throw std::runtime_error("creation succeeded");
}

class CreateLocalFolderTest : public ::testing::Test {
 protected:
  // root is built from dir, which works only because dir is declared first and so is constructed
  // first.
  CreateLocalFolderTest() : root(dir.path().string()) {}
  TempDir dir;
  std::string root;
};

TEST_F(CreateLocalFolderTest, RefusedNamesLeaveNothingBehind) {
  // Pins the message's byte length, so any edit to its text shows up here.
  EXPECT_EQ(kInvalidFolderNameMessage.size(), 155u);
  for (const char* name :
       {"", "   ", ".", "..", "a.", "a..", "a/b", "a:b", "a|b", "a\\b", "a\tb", "x\u0085y"}) {
    const AppError error = creation_error(root, name);
    EXPECT_EQ(error.kind(), AppErrorKind::InvalidInput) << name;
    EXPECT_EQ(error.display(), "Dữ liệu đầu vào không hợp lệ: " + std::string(kInvalidFolderNameMessage));
  }
  // An empty temp folder proves no refused name made anything, "   " included, which the trim
  // leaves empty, and no partial "a" from "a/b".
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Both name and parent are trimmed: " root/ " joins with a single slash. U+0085 counts as white
// space at the ends, although inside a name it is refused.
TEST_F(CreateLocalFolderTest, TrimmedNameAndJoinedPath) {
  const struct {
    std::string parent;
    std::string name;
    std::string answer_name;
    std::string path;
  } cases[] = {
      {root, "  Báo cáo  ", "Báo cáo", root + "/Báo cáo"},
      {" " + root + "/ ", "New", "New", root + "/New"},
      {root, ".cache", ".cache", root + "/.cache"},
      {root, "\u0085edge\u0085", "edge", root + "/edge"},  // U+0085 at the ends is white space
  };
  for (const auto& c : cases) {
    const LocalEntry entry = create_local_folder(c.parent, c.name);
    EXPECT_EQ(entry.name, c.answer_name);
    EXPECT_EQ(entry.path, c.path);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_TRUE(entry.is_dir);
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // modified_ms is the mtime truncated to milliseconds: 5 s and 999,999,999 ns give 5999.
    EXPECT_EQ(entry.modified_ms, st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000);
  }
}

// A parent of only blanks trims to empty, so the path is the bare name, made in the working folder
// that ScopedCwd sets and later restores.
TEST_F(CreateLocalFolderTest, BlankParentIsTheWorkingFolder) {
  testing::ScopedCwd cwd(dir.path());
  const LocalEntry entry = create_local_folder("  ", "here");
  EXPECT_EQ(entry.path, "here");
  EXPECT_TRUE(fs::is_directory(dir.path() / "here"));
}

TEST_F(CreateLocalFolderTest, PermissionBitsFollowTheCreationMask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    const mode_t old = ::umask(mask);
    // The mask is printed in decimal, so 022 gives "mask18" and 077 gives "mask63".
    const std::string name = "mask" + std::to_string(mask);
    // The old mask comes back before any check, so a failed ASSERT cannot leave it changed for
    // later tests.
    create_local_folder(root, name);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((root + "/" + name).c_str(), &st), 0);
    // Only the mask shapes the bits: 022 leaves 0755, 077 leaves 0700, 0 leaves 0777.
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask) << name;
  }
}

// File-system refusals come back as Io errors whose payload is the system's text with its errno;
// the parent holding a NUL byte is refused before anything is made.
TEST_F(CreateLocalFolderTest, FileSystemRefusalsAreIoErrors) {
  fs::create_directory(dir.path() / "taken");
  write_file(dir.path() / "file", "");
  const struct {
    std::string parent;
    std::string name;
    std::string text;
  } cases[] = {
      {root, "taken", "File exists (os error 17)"},
      {root, "file", "File exists (os error 17)"},
      {root + "/missing/deeper", "x", "No such file or directory (os error 2)"},
      {root + "/file", "x", "Not a directory (os error 20)"},
      {root, std::string(300, 'n'), "File name too long (os error 36)"},
      {root + std::string("/made\0", 6), "x", "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    const AppError error = creation_error(c.parent, c.name);
    EXPECT_EQ(error.kind(), AppErrorKind::Io) << c.parent;
    EXPECT_EQ(error.payload(), c.text);
  }
  // The missing parent is not made on the way, so only the last folder is ever created.
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_FALSE(fs::exists(dir.path() / "made"));
}

class CreateLocalFolderPermissionTest : public CreateLocalFolderTest {};

TEST_F(CreateLocalFolderPermissionTest, ReadOnlyParent) {
  // Skipped as root, which ignores permission bits.
  ZEPHLANE_SKIP_AS_ROOT();
  fs::create_directory(dir.path() / "locked");
  // Read and search but no write: the parent can be entered, but nothing made in it.
  fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const AppError error = creation_error(root + "/locked", "x");
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  EXPECT_EQ(error.kind(), AppErrorKind::Io);
  EXPECT_EQ(error.payload(), "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(dir.path() / "locked" / "x"));
}

}  // namespace
}  // namespace zephlane
