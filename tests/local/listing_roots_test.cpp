// The starting points beside a listing: fixed folders under the home that exist, then the
// mounted volumes of the media folders, sorted together.
#include "local/listing_roots.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "local/local_fs_support.h"
#include "local/local_listing.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::make_link;
using testing::TempDir;
using testing::write_file;

std::vector<std::pair<std::string, std::string>> names_and_paths(const std::vector<LocalEntry>& roots) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const LocalEntry& r : roots) {
    EXPECT_TRUE(r.is_dir) << r.name;
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.modified_ms, std::nullopt);
    out.emplace_back(r.name, r.path);
  }
  return out;
}

TEST(ListingRoots, FixedFoldersThatExistThenAllVolumesByName) {
  TempDir dir;
  const std::string root = dir.path().string();
  const std::string home = root + "/home";
  fs::create_directories(home + "/Documents");
  fs::create_directories(root + "/elsewhere");
  make_link(root + "/elsewhere", home + "/Downloads");  // a link to a folder counts
  write_file(home + "/Desktop", "");                    // a file does not
  const std::string media = root + "/media/u";
  const std::string run_media = root + "/run/media/u";
  fs::create_directories(media + "/USB");
  fs::create_directories(media + "/.hidden");
  write_file(media + "/file.txt", "");
  make_link("/", media + "/link");  // a volume given as a link to the root
  make_link(root + "/missing", media + "/broken");
  fs::create_directories(run_media + "/Ảnh");
  fs::create_directories(run_media + "/apple");

  ListingPlaces places;
  places.home = home;
  places.volume_folders = {media, root + "/no-such-folder", run_media};
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Home", home},
      {"Documents", home + "/Documents"},
      {"Downloads", home + "/Downloads"},
      {"apple", run_media + "/apple"},
      {"link", media + "/link"},
      {"USB", media + "/USB"},
      {"Ảnh", run_media + "/Ảnh"},
  };
  EXPECT_EQ(names_and_paths(listing_roots(places)), expected);

  // Listed as a folder, the same link is an ordinary non-folder entry.
  const LocalListing listing = list_local_files(media, false, ListingPlaces{});
  bool seen = false;
  for (const LocalEntry& e : listing.entries) {
    if (e.name != "link") continue;
    seen = true;
    EXPECT_FALSE(e.is_dir);
  }
  EXPECT_TRUE(seen);
}

TEST(ListingRoots, HomeWithTrailingSlashAndNoVolumes) {
  TempDir dir;
  fs::create_directories(dir.path() / "Desktop");
  ListingPlaces places;
  places.home = dir.path().string() + "/";
  EXPECT_EQ(names_and_paths(listing_roots(places)),
            (std::vector<std::pair<std::string, std::string>>{
                {"Home", dir.path().string() + "/"}, {"Desktop", dir.path().string() + "/Desktop"}}));
}

TEST(ListingRoots, NoHomeNoFixedRoots) {
  EXPECT_TRUE(listing_roots(ListingPlaces{}).empty());
  ListingPlaces missing;
  missing.home = "/no/such/home";
  EXPECT_TRUE(listing_roots(missing).empty());
}

std::string account_home() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(ListingPlaces, FromTheEnvironment) {
  testing::ScopedEnv env;
  env.set("HOME", "/somewhere/home").set("USER", "ana");
  ListingPlaces places = ListingPlaces::from_environment();
  EXPECT_EQ(places.home, "/somewhere/home");
  EXPECT_EQ(places.volume_folders, (std::vector<std::string>{"/media/ana", "/run/media/ana"}));

  // An empty HOME counts as none: the account entry of the real user answers.
  env.set("HOME", "");
  places = ListingPlaces::from_environment();
  const std::string from_account = account_home();
  EXPECT_EQ(places.home, from_account.empty() ? std::nullopt : std::optional<std::string>(from_account));
}

}  // namespace
}  // namespace zephlane
