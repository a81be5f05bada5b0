// The lexical path rules: the "up" step, joining a folder and a name, the last name of a path.
#include "core/local_paths.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

// lexical_parent works on the text alone, without touching the file system. Trailing or doubled
// slashes and "." steps are dropped before the last name is removed, and ".." counts as an
// ordinary name, so "/a/b/.." gives "/a/b". The root and the empty path have no parent, and a
// single relative name, ".", "./" or ".." gives the empty string.
TEST(LexicalParent, OnTheTextAlone) {
  const struct {
    const char* path;
    std::optional<std::string> parent;
  } cases[] = {
      {"/Users/me/Documents", "/Users/me"},
      {"/Users/me/", "/Users"},
      {"/Users//me", "/Users"},
      {"/a/./b", "/a"},
      {"/Users", "/"},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"/.", std::nullopt},
      {"a/..", "a"},
      {"./a", "."},
      {".", ""},
      {"a", ""},
      {"a//", ""},
      {"./", ""},
      {"..", ""},
      {"../a", ".."},
      {"a/./b/", "a"},
      {"/a/b/.", "/a"},
      {"/a/b/..", "/a/b"},
      {"Documents", ""},
      {"/home/tên/Ảnh", "/home/tên"},
      {".hidden/x", ".hidden"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lexical_parent(c.path), c.parent) << c.path;
}

// A slash is added only when the folder does not already end in one. An empty folder yields the
// bare name, and doubled slashes inside the folder are kept as written.
TEST(JoinLocalPath, OneSlashBetween) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/Users/me", "x", "/Users/me/x"},
      {"/Users/me/", "x", "/Users/me/x"},
      {"/", "Users", "/Users"},
      {"Documents", "x", "Documents/x"},
      {"", "New", "New"},
      {"a//", "b", "a//b"},
      {".", "b", "./b"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_local_path(c.folder, c.name), c.joined) << c.folder;
}

// last_path_name skips trailing slashes and "." steps. It returns nothing for the root, the empty
// path, "." or a path ending in "..", and a leading dot stays part of the name.
TEST(LastPathName, OnlyANameCounts) {
  const struct {
    const char* path;
    std::optional<std::string_view> name;
  } cases[] = {
      {"/a/b.png", "b.png"},   {"b.png", "b.png"},  {"/a/b.png/", "b.png"}, {"a/b.png/.", "b.png"},
      {"a//b.png//", "b.png"}, {"/", std::nullopt}, {"a/..", std::nullopt}, {".", std::nullopt},
      {"./", std::nullopt},    {"", std::nullopt},  {".png", ".png"},       {"/x/.hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_path_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace zephlane
