// The folder-listing cache: freshness by the injected clock, what a fill keeps, uploads added
// to an entry, clearing, and that copies of the client share it.
#include <gtest/gtest.h>

#include "drive/drive_client.h"
#include "drive/drive_test_support.h"

namespace zephlane::drive {
namespace {

using namespace std::chrono_literals;

DriveFile item(std::string id, std::string name, bool folder = false) {
  DriveFile f;
  f.id = std::move(id);
  f.name = std::move(name);
  if (folder) {
    f.mime_type = std::string(kFolderMime);
    f.is_folder = true;
  }
  return f;
}

// Each case starts a new clock and cache, so the age is counted from this fill alone. The cases
// put the edge below 90 s: an entry is fresh at 89,999 ms and stale at 90,000 ms. A stale lookup
// also gives back no file, even though the file was stored.
TEST(ListingCache, FreshForEightyNineWholeSeconds) {
  const std::pair<std::chrono::milliseconds, bool> cases[] = {{0ms, true},       {89'000ms, true},
                                                              {89'900ms, true},  {89'999ms, true},
                                                              {90'000ms, false}, {3600'000ms, false}};
  for (const auto& [age, fresh] : cases) {
    SCOPED_TRACE(age.count());
    auto clock = std::make_shared<zephlane::testing::ManualClock>();
    FolderListingCache cache(clock);
    cache.store("parent", {item("f1", "a.txt")});
    clock->advance(age);
    const auto found = cache.lookup("parent", "a.txt");
    EXPECT_EQ(found.fresh, fresh);
    EXPECT_EQ(found.file.has_value(), fresh);
  }
}

TEST(ListingCache, FillKeepsFirstFileOfEachNameAndNoFolders) {
  auto clock = std::make_shared<zephlane::testing::ManualClock>();
  FolderListingCache cache(clock);
  // The folder d1 comes first under "same", yet the lookup finds f1, so folders are dropped before
  // the first file of a name is kept. The later f2 under the same name is ignored.
  cache.store("p", {item("d1", "same", true), item("f1", "same"), item("f2", "same"), item("f3", "Same")});
  EXPECT_EQ(cache.lookup("p", "same").file->id, "f1");
  EXPECT_EQ(cache.lookup("p", "Same").file->id, "f3");  // names are case-sensitive
  const auto missing = cache.lookup("p", "other");
  // A fresh entry without the name answers fresh with no file. That is a known absence, unlike the
  // fresh = false of a parent that was never filled.
  EXPECT_TRUE(missing.fresh);
  EXPECT_FALSE(missing.file);
  EXPECT_FALSE(cache.lookup("P", "same").fresh);  // so are parent ids
}

TEST(ListingCache, UploadsJoinExistingEntriesWithoutRefreshingThem) {
  auto clock = std::make_shared<zephlane::testing::ManualClock>();
  FolderListingCache cache(clock);
  cache.add_uploaded("unlisted", item("u0", "x"));
  EXPECT_FALSE(cache.lookup("unlisted", "x").fresh);  // no entry: nothing is made

  cache.store("p", {item("f1", "a")});
  clock->advance(50s);
  // An upload under a name already listed replaces the stored file, so "a" now answers u1 instead
  // of f1.
  cache.add_uploaded("p", item("u1", "a"));
  EXPECT_EQ(cache.lookup("p", "a").file->id, "u1");
  clock->advance(40s);  // 90 s since the fill: the upload did not make it fresh again
  cache.add_uploaded("p", item("u2", "b"));
  EXPECT_FALSE(cache.lookup("p", "b").fresh);
  // After 50 s plus 40 s, the entry is exactly 90 s old and stale, so the upload of "b" is not
  // visible.
  cache.store("p", {item("f9", "b")});  // a refill replaces the stale entry
  EXPECT_EQ(cache.lookup("p", "b").file->id, "f9");
  // The refill holds only f9, so the earlier upload u1 under "a" is gone with the old contents.
  EXPECT_FALSE(cache.lookup("p", "a").file);
}

TEST(ListingCache, ClientCopiesShareCacheAndFillLock) {
  auto clock = std::make_shared<zephlane::testing::ManualClock>();
  // The manual clock goes in through the client's options, so both the client and its copy age
  // entries by the test's time.
  const DriveClient client(testing::offline_pool(), nullptr, GoogleEndpoints::google(), {clock, nullptr});
  const DriveClient copy = client;
  copy.listing_cache().store("p", {item("f1", "a")});
  cache_uploaded_file(copy, "p", item("f2", "b"));
  EXPECT_EQ(client.listing_cache().lookup("p", "b").file->id, "f2");
  // Both copies hand out the same lock object, not two equal ones.
  EXPECT_EQ(&client.listing_cache().fill_lock(), &copy.listing_cache().fill_lock());
  clear_folder_listing_cache(client);
  EXPECT_FALSE(copy.listing_cache().lookup("p", "a").fresh);
}

}  // namespace
}  // namespace zephlane::drive
