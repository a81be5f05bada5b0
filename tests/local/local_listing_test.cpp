// Listing one local folder: the entries' own status, names and paths as built, display order,
// hidden entries, times, the lexical parent and the failures the page shows.
#include "local/local_listing.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/error.h"
#include "local/local_fs_support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::make_link;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;

// No starting points to look at unless a test asks for them.
ListingPlaces no_places() {
  // An empty ListingPlaces gives no home and no volume folders, so a listing made with it finds no
  // roots from volumes, and its home path reads ".".
  return {};
}

// Reduces a listing to its names in display order, so one vector comparison checks both which
// entries are present and how they are sorted.
std::vector<std::string> names(const std::vector<LocalEntry>& entries) {
  std::vector<std::string> out;
  for (const LocalEntry& e : entries) out.push_back(e.name);
  return out;
}

// Returns the first entry with exactly this name. A missing name throws, and gtest reports that as
// a failure of the calling test instead of letting it read a bad reference.
const LocalEntry& entry_named(const LocalListing& listing, const std::string& name) {
  for (const LocalEntry& e : listing.entries) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

// Lists `path` with hidden entries off and returns the AppError the call throws. A listing that
// succeeds throws a runtime_error instead, so the test fails rather than comparing against a
// default error.
AppError listing_error(const std::optional<std::string>& path, const ListingPlaces& places = no_places()) {
  try {
    list_local_files(path, false, places);
  } catch (const AppError& e) {
    return e;
  }
  throw std::runtime_error("listing succeeded");
}

class LocalListingTest : public ::testing::Test {
 protected:
  // root is the temporary folder as a string: the form list_local_files takes, and the prefix
  // every expected path is built from.
  LocalListingTest() : root(dir.path().string()) {}
  TempDir dir;
  std::string root;
};

TEST_F(LocalListingTest, EntriesCarryTheirOwnStatus) {
  write_file(dir.path() / "notes.txt", "hello");
  fs::create_directory(dir.path() / "zeta");
  fs::create_directory(dir.path() / "target");
  make_link("target", dir.path() / "link");
  make_link("nowhere/at/all", dir.path() / "broken");

  // Folders come first ("target", "zeta"), then everything else by name. "link" points at a folder
  // yet sorts among the files, because the entry's own status is what counts.
  const LocalListing listing = list_local_files(root, false, no_places());
  EXPECT_EQ(names(listing.entries),
            (std::vector<std::string>{"target", "zeta", "broken", "link", "notes.txt"}));
  const LocalEntry& notes = entry_named(listing, "notes.txt");
  // The path is the listed folder joined with the name. The size is the 5 bytes of "hello".
  EXPECT_EQ(notes.path, root + "/notes.txt");
  EXPECT_EQ(notes.size, 5u);
  EXPECT_FALSE(notes.is_dir);
  const LocalEntry& zeta = entry_named(listing, "zeta");
  EXPECT_TRUE(zeta.is_dir);
  // A folder's size is reported as 0, whatever the folder holds.
  EXPECT_EQ(zeta.size, 0u);
  // A link is never a folder here: its own size is the length of the text it points to.
  const LocalEntry& link = entry_named(listing, "link");
  EXPECT_FALSE(link.is_dir);
  // "target" is 6 characters long, hence 6.
  EXPECT_EQ(link.size, 6u);
  // A broken link is still listed. "nowhere/at/all" is 14 characters, so its size is 14 even
  // though nothing exists there.
  EXPECT_EQ(entry_named(listing, "broken").size, 14u);
}

TEST_F(LocalListingTest, ModifiedTimeInWholeMillisecondsFromTheEpoch) {
  // Each case sets a file's time to seconds plus nanoseconds and expects modified_ms, or nullopt
  // for times before the epoch. "just-before" is still 1 ns before it, so it gets nothing.
  // "almost-two" gives 1999, truncated rather than rounded to 2000. "recent" drops the 456,789 ns
  // below the millisecond.
  const struct {
    const char* name;
    time_t seconds;
    long nanoseconds;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"before", -1, 0, std::nullopt},
      {"just-before", -1, 999'999'999, std::nullopt},
      {"epoch", 0, 0, 0},
      {"almost-two", 1, 999'900'000, 1999},
      {"recent", 1'700'000'000, 123'456'789, 1'700'000'000'123},
  };
  for (const auto& c : cases) {
    write_file(dir.path() / c.name, "x");
    set_mtime(dir.path() / c.name, c.seconds, c.nanoseconds);
  }
  fs::create_directory(dir.path() / "folder");
  // A folder keeps its own time too: 0 s plus 5,000,000 ns is 5 ms.
  set_mtime(dir.path() / "folder", 0, 5'000'000);
  // The target "anything" is never created, so any time read here can only be the link's.
  make_link("anything", dir.path() / "link");
  set_mtime(dir.path() / "link", 2, 0);

  const LocalListing listing = list_local_files(root, false, no_places());
  // << c.name labels the failing case.
  for (const auto& c : cases) EXPECT_EQ(entry_named(listing, c.name).modified_ms, c.ms) << c.name;
  EXPECT_EQ(entry_named(listing, "folder").modified_ms, 5);
  EXPECT_EQ(entry_named(listing, "link").modified_ms, 2000);  // the link's own time
}

TEST_F(LocalListingTest, HiddenEntriesOnlyWhenAskedAndSortedLikeTheRest) {
  write_file(dir.path() / ".DS_Store", "");
  fs::create_directory(dir.path() / ".git");
  fs::create_directory(dir.path() / "src");
  write_file(dir.path() / "a.txt", "");
  // Without hidden entries, both names starting with a dot are dropped.
  EXPECT_EQ(names(list_local_files(root, false, no_places()).entries),
            (std::vector<std::string>{"src", "a.txt"}));
  // With hidden entries, ".git" leads the folders. ".DS_Store" comes before "a.txt" because '.'
  // sorts below letters once lower-cased.
  EXPECT_EQ(names(list_local_files(root, true, no_places()).entries),
            (std::vector<std::string>{".git", "src", ".DS_Store", "a.txt"}));
}

// Names equal once lower-cased keep the order the file system lists them in, whatever that is.
// They are made neither in byte order nor against it, so a tie broken by the bytes shows.
TEST_F(LocalListingTest, EqualLowerCasedNamesKeepTheFileSystemsOrder) {
  // All three names lower-case to "readme", which sorts after "a.txt", so they end the listing.
  for (const char* name : {"README", "readme", "Readme"}) write_file(dir.path() / name, name);
  write_file(dir.path() / "a.txt", "");
  fs::create_directory(dir.path() / "zeta");
  std::vector<std::string> expected = {"zeta", "a.txt"};
  // The expected tail is read from the same directory iteration the listing is expected to keep,
  // so the check holds on any file system ordering.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename();
    if (name != "zeta" && name != "a.txt") expected.push_back(name);
  }
  EXPECT_EQ(names(list_local_files(root, false, no_places()).entries), expected);
}

TEST_F(LocalListingTest, PathIsTrimmedButNeverResolved) {
  fs::create_directory(dir.path() / "real");
  write_file(dir.path() / "real" / "x", "");
  make_link("real", dir.path() / "via");
  // Each case gives the argument, the current_path reported, the single entry's path and the
  // lexical parent. Leading and trailing whitespace, including a tab and U+3000, is trimmed.
  // Everything else stays as typed, including doubled slashes, "." and "..". A trailing slash is
  // not doubled when joining. The parent only drops the last component, so "real/../real" gives
  // "real/..", and "via" is never followed.
  const struct {
    std::string argument;
    std::string current;
    std::string entry_path;
    std::optional<std::string> parent;
  } cases[] = {
      {"  " + root + "/real \t\u3000", root + "/real", root + "/real/x", root},
      {root + "/real/", root + "/real/", root + "/real/x", root},
      {root + "//real//", root + "//real//", root + "//real//x", root},
      {root + "/./real", root + "/./real", root + "/./real/x", root},
      {root + "/via", root + "/via", root + "/via/x", root},
      {root + "/real/../real", root + "/real/../real", root + "/real/../real/x", root + "/real/.."},
  };
  for (const auto& c : cases) {
    const LocalListing listing = list_local_files(c.argument, false, no_places());
    EXPECT_EQ(listing.current_path, c.current);
    // ASSERT stops the case before entries[0] is read when the count is wrong, and prints the
    // argument that failed.
    ASSERT_EQ(listing.entries.size(), 1u) << c.argument;
    EXPECT_EQ(listing.entries[0].path, c.entry_path);
    EXPECT_EQ(listing.parent_path, c.parent);
  }
}

TEST_F(LocalListingTest, RootListsWithoutParentOrDoubleSlash) {
  // "/" has no parent, so parent_path is nullopt rather than the empty string a relative path
  // gets.
  const LocalListing listing = list_local_files("/", false, no_places());
  EXPECT_EQ(listing.current_path, "/");
  EXPECT_EQ(listing.parent_path, std::nullopt);
  ASSERT_FALSE(listing.entries.empty());
  // Joining to "/" adds no second slash.
  for (const LocalEntry& e : listing.entries) EXPECT_EQ(e.path, "/" + e.name);
}

TEST_F(LocalListingTest, RelativePathStaysRelative) {
  fs::create_directory(dir.path() / "Documents");
  write_file(dir.path() / "Documents" / "x", "");
  // Only the file system resolves "Documents" against this working folder; the paths reported stay
  // relative.
  testing::ScopedCwd cwd(dir.path());
  const LocalListing listing = list_local_files("Documents", false, no_places());
  EXPECT_EQ(listing.current_path, "Documents");
  // A single relative component has an empty-string parent, not an absent one.
  EXPECT_EQ(listing.parent_path, "");
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].path, "Documents/x");
}

TEST_F(LocalListingTest, AbsentOrBlankPathListsHome) {
  write_file(dir.path() / "in-home", "");
  ListingPlaces places;
  places.home = root;
  // The absent argument, the empty string and a whitespace-only string all fall back to
  // places.home.
  for (const std::optional<std::string>& argument :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t\n ")}) {
    const LocalListing listing = list_local_files(argument, false, places);
    EXPECT_EQ(listing.current_path, root);
    EXPECT_EQ(listing.home_path, root);
    EXPECT_EQ(names(listing.entries), std::vector<std::string>{"in-home"});
  }
}

TEST_F(LocalListingTest, WithoutHomeTheWorkingFolderAndNoFixedRoots) {
  write_file(dir.path() / "here", "");
  fs::create_directory(dir.path() / "media");
  fs::create_directory(dir.path() / "media" / "USB");
  ListingPlaces places;
  // The children of each volume folder become roots. "media" holds only "USB", so that is the one
  // root.
  places.volume_folders = {root + "/media"};
  testing::ScopedCwd cwd(dir.path());
  const LocalListing listing = list_local_files(std::nullopt, false, places);
  // With no home set, both home and current read ".", and the parent of "." is "".
  EXPECT_EQ(listing.home_path, ".");
  EXPECT_EQ(listing.current_path, ".");
  EXPECT_EQ(listing.parent_path, "");
  EXPECT_EQ(names(listing.roots), std::vector<std::string>{"USB"});
  const LocalEntry& here = entry_named(listing, "here");
  // Entries under "." keep the "./" prefix.
  EXPECT_EQ(here.path, "./here");
}

TEST_F(LocalListingTest, InvalidUtf8NamesBecomeReplacementCharacters) {
  // The byte \xE9 on its own is not a valid UTF-8 sequence; the name is created from those raw
  // bytes.
  write_file(dir.path() / "caf\xE9.txt", "");
  const LocalListing listing = list_local_files(root, false, no_places());
  ASSERT_EQ(listing.entries.size(), 1u);
  // U+FFFD replaces the byte both in the name and in the path built from it.
  EXPECT_EQ(listing.entries[0].name, "caf\uFFFD.txt");
  EXPECT_EQ(listing.entries[0].path, root + "/caf\uFFFD.txt");
}

// Every name that is not UTF-8 reads as U+FFFD, so their paths are the same text as that of a file
// really named so. Each entry still has a key of its own, and those whose path is not their own
// bytes are marked: the page must not act on them through that path.
TEST_F(LocalListingTest, NamesThatAreNotUtf8KeepKeysOfTheirOwnAndAreMarked) {
  // Two names with different invalid bytes, plus one really named with U+FFFD. Their sizes of 1, 2
  // and 3 bytes tell them apart once the names read the same.
  write_file(dir.path() / "\xE0.txt", "a");
  write_file(dir.path() / "\xE1.txt", "bb");
  write_file(dir.path() / "\uFFFD.txt", "ccc");
  // Keys and the lossy mark exist only in the JSON form, so that form is what gets checked.
  const Json entries = local_listing_to_json(list_local_files(root, false, no_places()))["entries"];
  ASSERT_EQ(entries.size(), 3u);
  std::set<std::string> keys;
  std::map<std::uint64_t, Json> lossy_by_size;
  for (const Json& entry : entries) {
    EXPECT_EQ(entry["name"], "\uFFFD.txt");
    EXPECT_EQ(entry["path"], root + "/\uFFFD.txt");
    // A missing key reads as an empty string, which would merge entries in the set and fail the
    // count below.
    keys.insert(entry.value("key", std::string()));
    // A missing "lossy" field reads as null, which matches neither true nor false.
    lossy_by_size[entry["size"].get<std::uint64_t>()] = entry.value("lossy", Json());
  }
  // There are three distinct keys even though all three names and paths are the same text.
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(lossy_by_size, (std::map<std::uint64_t, Json>{{1, true}, {2, true}, {3, false}}));
  // The real name's key is its path, as for every name that is text.
  EXPECT_TRUE(keys.contains(root + "/\uFFFD.txt"));
}

TEST_F(LocalListingTest, HomeThatIsNotUtf8IsListedByItsBytes) {
  // \xFF never occurs in UTF-8, so the home folder's own path is not text.
  const std::string home = root + "/h\xFF";
  fs::create_directory(home);
  write_file(home + "/x", "");
  ListingPlaces places;
  places.home = home;
  // An absent path lists the home, which is opened by its bytes even though it is shown with
  // U+FFFD.
  const LocalListing listing = list_local_files(std::nullopt, false, places);
  EXPECT_EQ(listing.current_path, root + "/h\uFFFD");
  EXPECT_EQ(listing.home_path, root + "/h\uFFFD");
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].path, root + "/h\uFFFD/x");
  // Guards the read of roots[0], which is expected to be the home.
  ASSERT_FALSE(listing.roots.empty());
  EXPECT_EQ(listing.roots[0].path, root + "/h\uFFFD");
  // A folder that is not text makes its entries' paths, and its root's, lossy too.
  const Json json = local_listing_to_json(LocalListing(listing));
  EXPECT_EQ(json["entries"][0].value("lossy", Json()), true);
  EXPECT_EQ(json["roots"][0].value("lossy", Json()), true);
}

TEST_F(LocalListingTest, FailuresNameThePathAsGiven) {
  write_file(dir.path() / "file.txt", "");
  make_link("missing", dir.path() / "broken");
  make_link("file.txt", dir.path() / "to-file");
  // The payload must name the argument after trimming: the first case's surrounding spaces do not
  // appear in it. A broken link and a path under a file get the same message as a missing folder.
  // A file, and a link to one, get the second message, so links are followed for this check.
  const struct {
    std::string argument;
    std::string payload;
  } cases[] = {
      {" " + root + "/nothing ", "Thư mục không tồn tại: " + root + "/nothing"},
      {root + "/broken", "Thư mục không tồn tại: " + root + "/broken"},
      {root + "/file.txt/x", "Thư mục không tồn tại: " + root + "/file.txt/x"},
      {root + "/file.txt", "Đường dẫn không phải là thư mục: " + root + "/file.txt"},
      {root + "/to-file", "Đường dẫn không phải là thư mục: " + root + "/to-file"},
      // Cut at the NUL the path would name the folder itself.
      {root + std::string("\0/x", 3), "Thư mục không tồn tại: " + root + std::string("\0/x", 3)},
  };
  for (const auto& c : cases) {
    // listing_error fails the test if any case lists successfully.
    const AppError error = listing_error(c.argument);
    EXPECT_EQ(error.kind(), AppErrorKind::InvalidInput) << c.argument;
    // std::string compares every byte, so the last case's payload must keep the NUL and the text
    // after it.
    EXPECT_EQ(error.payload(), c.payload);
  }
}

// Large folders read their statuses on several threads; each must land on its own entry.
TEST_F(LocalListingTest, LargeFolderKeepsEachStatusWithItsName) {
  // 9000 files plus 50 folders gives 9050 entries.
  constexpr int kFiles = 9000;
  for (int i = 0; i < kFiles; ++i)
    write_file(dir.path() / ("f" + std::to_string(i)), std::string(i % 7, 'x'));
  for (int i = 0; i < 50; ++i) fs::create_directory(dir.path() / ("d" + std::to_string(i)));
  const LocalListing listing = list_local_files(root, false, no_places());
  ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kFiles + 50));
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const LocalEntry& e = listing.entries[i];
    // Every name starting with "d" must be a folder, and every one starting with "f" a file.
    ASSERT_EQ(e.is_dir, e.name[0] == 'd') << e.name;
    if (!e.is_dir) ASSERT_EQ(e.size, static_cast<std::uint64_t>(std::stoi(e.name.substr(1)) % 7)) << e.name;
    ASSERT_EQ(e.path, root + "/" + e.name);
    // Names must strictly increase: all "d" folders come before the "f" files, and these
    // lower-case names never tie, so order within each group is byte order ("f10" before "f9").
    if (i > 0) ASSERT_LT(listing.entries[i - 1].name, e.name);
  }
}

TEST_F(LocalListingTest, JsonKeysInOrder) {
  write_file(dir.path() / "a", "12");
  set_mtime(dir.path() / "a", 0, 0);
  // The trailing slash stays in currentPath, parentPath is the temporary folder's parent, and
  // homePath is "." because no_places has no home.
  LocalListing listing = list_local_files(root + "/", false, no_places());
  // A root added by hand without a time must serialize modifiedMs as null. Its path is text, so
  // its key equals its path and lossy is false.
  listing.roots.push_back({"Home", "/h", 0, std::nullopt, true});
  // dump() compares the whole text, so keys must come in the order name, path, size, modifiedMs,
  // isDir, key, lossy. "a" was set to the epoch, so its modifiedMs is 0.
  EXPECT_EQ(
      local_listing_to_json(std::move(listing)).dump(),
      R"({"currentPath":")" + root + R"(/","parentPath":")" + dir.path().parent_path().string() +
          R"(","homePath":".","roots":[{"name":"Home","path":"/h","size":0,"modifiedMs":null,"isDir":true,)"
          R"("key":"/h","lossy":false}],"entries":[{"name":"a","path":")" +
          root + R"(/a","size":2,"modifiedMs":0,"isDir":false,"key":")" + root + R"(/a","lossy":false}]})");
}

// Run as an ordinary user by the `permissions` entry; root reads everything.
class LocalListingPermissionTest : public LocalListingTest {};

TEST_F(LocalListingPermissionTest, FolderThatCannotBeOpenedIsAnIoError) {
  ZEPHLANE_SKIP_AS_ROOT();
  fs::create_directory(dir.path() / "closed");
  // With no permission bits the folder exists but cannot be opened.
  fs::permissions(dir.path() / "closed", fs::perms::none);
  const AppError error = listing_error(root + "/closed");
  // Permissions are restored before any check, so the temporary folder can still be removed
  // whatever the checks find.
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
  EXPECT_EQ(error.kind(), AppErrorKind::Io);
  EXPECT_EQ(error.display(), "Lỗi đọc/ghi tệp: Permission denied (os error 13)");
}

TEST_F(LocalListingPermissionTest, BehindAClosedParentTheFolderDoesNotExist) {
  ZEPHLANE_SKIP_AS_ROOT();
  fs::create_directories(dir.path() / "closed" / "inner");
  // Only the parent is closed, so "inner" cannot even be looked up.
  fs::permissions(dir.path() / "closed", fs::perms::none);
  const AppError error = listing_error(root + "/closed/inner");
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
  // A folder whose status cannot be read counts as not existing (InvalidInput). The folder that
  // exists but cannot be opened is Io instead.
  EXPECT_EQ(error.kind(), AppErrorKind::InvalidInput);
  EXPECT_EQ(error.payload(), "Thư mục không tồn tại: " + root + "/closed/inner");
}

TEST_F(LocalListingPermissionTest, EntriesWhoseStatusFailsAreLeftOut) {
  ZEPHLANE_SKIP_AS_ROOT();
  // Readable but not searchable: the names can be read, their status cannot.
  fs::create_directory(dir.path() / "names-only");
  write_file(dir.path() / "names-only" / "a", "");
  // owner_read without owner_exec lets the folder's names be read, but a stat of any entry fails.
  fs::permissions(dir.path() / "names-only", fs::perms::owner_read);
  const LocalListing listing = list_local_files(root + "/names-only", false, no_places());
  fs::permissions(dir.path() / "names-only", fs::perms::owner_all);
  // The listing still succeeds; the entry whose status failed is simply dropped.
  EXPECT_TRUE(listing.entries.empty());
}

}  // namespace
}  // namespace zephlane
