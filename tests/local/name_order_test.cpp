// The display order of local names: full Unicode lower-casing, then byte order, stable.
#include "local/name_order.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

// Builds entries with path "/x/" plus the name, size 0 and no time, sorts them in place, and reads
// back their names.
std::vector<std::string> order_of(const std::vector<std::pair<std::string, bool>>& names,
                                  bool folders_first) {
  std::vector<LocalEntry> entries;
  for (const auto& [name, is_dir] : names) entries.push_back({name, "/x/" + name, 0, std::nullopt, is_dir});
  sort_local_entries(entries, folders_first);
  std::vector<std::string> out;
  for (const LocalEntry& e : entries) {
    EXPECT_EQ(e.path, "/x/" + e.name);  // each entry moves whole
    out.push_back(e.name);
  }
  return out;
}

TEST(NameOrder, LowerCasedBytesFoldersFirstStable) {
  using Names = std::vector<std::string>;
  // Each case gives names with their is_dir flag and the order expected with folders first.
  // "é.txt" follows "z.txt" because é's UTF-8 bytes start above 'z'. "a", "a b", "a.b", "ab" sort
  // that way because space and '.' are below letters. "10.txt" precedes "9.txt": there is no
  // numeric order. Names that lower-case equal keep their input order.
  const struct {
    std::vector<std::pair<std::string, bool>> input;
    Names sorted;
  } cases[] = {
      {{{"alpha.txt", false}, {"zeta", true}}, Names{"zeta", "alpha.txt"}},
      {{{"banana.txt", false}, {"Apple.txt", false}}, Names{"Apple.txt", "banana.txt"}},
      {{{"é.txt", false}, {"z.txt", false}}, Names{"z.txt", "é.txt"}},
      {{{"ab", false}, {"a.b", false}, {"a b", false}, {"a", false}}, Names{"a", "a b", "a.b", "ab"}},
      {{{"9.txt", false}, {"10.txt", false}}, Names{"10.txt", "9.txt"}},
      {{{"readme", false}, {"README", false}, {"Readme", false}}, Names{"readme", "README", "Readme"}},
      {{{"README", false}, {"readme", false}}, Names{"README", "readme"}},
      // Equal when lowered letter by letter, but the final sigma sorts below the inner one.
      {{{"οδοσ", false}, {"ΟΔΟΣ", false}}, Names{"ΟΔΟΣ", "οδοσ"}},
      {{{"b", false}, {".git", true}, {"A", true}, {".DS_Store", false}},
       Names{".git", "A", ".DS_Store", "b"}},
  };
  // c.sorted.front() labels which case failed.
  for (const auto& c : cases) EXPECT_EQ(order_of(c.input, true), c.sorted) << c.sorted.front();
}

TEST(NameOrder, WithoutFoldersFirstOnlyTheName) {
  // With folders_first off, folders "b" and "c" interleave with file "A" by name alone.
  EXPECT_EQ(order_of({{"b", true}, {"A", false}, {"c", true}}, false),
            (std::vector<std::string>{"A", "b", "c"}));
}

}  // namespace
}  // namespace zephlane
