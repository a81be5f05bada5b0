// The temporary files an update is downloaded and unpacked into: beside the executable, private,
// new, and gone again unless kept.
#include "update/package_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "core/error.h"
#include "local/local_fs_support.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::make_link;
using testing::TempDir;
using testing::write_file;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, not an error.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PackageFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir elsewhere;
  // The executable is never created; only its folder and name matter to create_package_file.
  fs::path exe = dir.path() / "zephlane";
};

TEST_F(PackageFileTest, IsAPrivateNewFileBesideTheExecutableGoneUnlessReleased) {
  fs::path kept;
  {
    PackageFile file = create_package_file(exe);
    EXPECT_EQ(file.path().parent_path(), dir.path());
    // The name is a dot, the executable's name, ".update-" and six letters or digits.
    EXPECT_TRUE(
        std::regex_match(file.path().filename().string(), std::regex(R"(\.zephlane\.update-[A-Za-z0-9]{6})")))
        << file.path();
    struct stat st {};
    ASSERT_EQ(::lstat(file.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Masked with 0777 so only permission bits are compared: owner read and write, nothing for
    // anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    file.write("first ");
    file.write(std::string(100000, 'x'));
    EXPECT_EQ(bytes_of(file.path()), "first " + std::string(100000, 'x'));

    // Moving hands the file over; the moved-from object deletes nothing.
    PackageFile moved = std::move(file);
    PackageFile released = create_package_file(exe);
    EXPECT_NE(released.path(), moved.path());
    released.release();
    kept = released.path();
    // Assigning deletes the first file; the new one goes when moved leaves scope, and only
    // released stays.
    moved = create_package_file(exe);  // the first file goes when replaced
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  // Since the executable was never created, the one kept file is all the folder should hold.
  EXPECT_EQ(left, std::vector<fs::path>{kept});
}

TEST_F(PackageFileTest, ALinkPlantedAtTheNameIsNeitherFollowedNorReplaced) {
  struct Case {
    const char* name;
    bool target_exists;
  };
  for (const Case& c : {Case{"link to an existing file", true}, Case{"dangling link", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = elsewhere.path() / "target";
    fs::remove(target);
    if (c.target_exists) write_file(target, "not yours");
    // The name the first suffix would give, taken by a link before the call.
    const fs::path planted = dir.path() / ".zephlane.update-PLANTD";
    fs::remove(planted);
    make_link(target.string(), planted);

    std::vector<std::string> suffixes = {"PLANTD", "fresh1"};
    std::size_t next = 0;
    {
      // The suffix source answers "PLANTD", then "fresh1". Finding the first name taken, creation
      // must move on to the second instead of opening through the link; a third request would make
      // suffixes.at throw.
      PackageFile file = create_package_file(exe, [&] { return suffixes.at(next++); });
      EXPECT_EQ(file.path(), dir.path() / ".zephlane.update-fresh1");
      file.write("package bytes");
      EXPECT_EQ(bytes_of(file.path()), "package bytes");
    }
    // The link must still be there, point to the same target, and leave that target as it was or
    // still missing.
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(fs::read_symlink(planted), target);
    EXPECT_EQ(fs::exists(target), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(bytes_of(target), "not yours");
    }
    EXPECT_FALSE(fs::exists(dir.path() / ".zephlane.update-fresh1"));
  }
}

TEST_F(PackageFileTest, AMissingFolderIsAnIoError) {
  try {
    // The executable's folder does not exist, so creation fails with the OS message for a missing
    // path.
    create_package_file(dir.path() / "no-such-folder" / "zephlane");
    FAIL() << "created a file in a missing folder";
  } catch (const AppError& error) {
    EXPECT_EQ(error.kind(), AppErrorKind::Io);
    EXPECT_EQ(error.payload(), "No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace zephlane
