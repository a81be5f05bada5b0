// Trash, delete, restore and empty trash through their commands against the fake's Drive:
// the requests, the per-item report in finishing order, at most six items in flight as the
// fake sees it, the thumbnail cache files and the listing cache.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "drive/share_bench.h"

namespace zephlane::drive {
namespace {

using namespace std::chrono_literals;
using testing::DriveBench;
using testing::file_item;
using testing::has_thumbnail_file;
using testing::write_thumbnail;

using testing::kBadFileId;

TEST(Trash, TrashAndDeleteReportEachItemAndDropItsThumbnail) {
  // Runs once as trash and once as permanent delete; both give the same report.
  for (const bool permanent : {false, true}) {
    SCOPED_TRACE(permanent);
    testing::ShareBench bench;
    const auto thumbs = bench.thumbs();
    bench.fake().put_item(file_item("a", "a"));
    bench.fake().put_item(file_item("b", "b"));
    write_thumbnail(thumbs, "a", "bytes", "image/png");
    write_thumbnail(thumbs, "b", "bytes", "image/png");
    bench.fill_listing_cache();
    const std::string long_id(129, 'z');

    // " a " is trimmed; "missing" and the 129-character id each fail only their own item.
    const Json result =
        bench.ok("delete_drive_files", {{"fileIds", {" a ", "missing", long_id}}, {"permanent", permanent}});

    EXPECT_EQ(result["deletedIds"], Json::array({"a"}));
    std::vector<std::string> failed = result["failed"];
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed,
              (std::vector<std::string>{
                  "missing: Lỗi Google Drive API (404): File not found: missing.",
                  long_id + ": Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + long_id}));
    // Only the item that was done loses its thumbnail; b's is untouched.
    EXPECT_FALSE(has_thumbnail_file(thumbs, "a"));
    EXPECT_TRUE(has_thumbnail_file(thumbs, "b"));
    // One item done is enough to drop the cached listing.
    EXPECT_FALSE(bench.listing_cached());
    if (permanent) {
      EXPECT_FALSE(bench.fake().item("a"));
    } else {
      EXPECT_TRUE(bench.fake().item("a")->trashed);
    }
    // Every request has the mode's method and body: DELETE without a body, or PATCH setting
    // trashed; the over-long id sent nothing.
    for (const auto& r : bench.drive_requests()) {
      EXPECT_EQ(r.method, permanent ? "DELETE" : "PATCH");
      EXPECT_EQ(r.query, "supportsAllDrives=true");
      EXPECT_EQ(r.body, permanent ? "" : R"({"trashed":true})");
    }
  }
}

TEST(Trash, OneBadIdStopsTheWholeDeletion) {
  DriveBench bench;
  bench.fake().put_item(file_item("a", "a"));
  // A malformed id fails the whole call, and a null permanent is rejected with a message naming
  // the argument.
  EXPECT_EQ(bench.error("delete_drive_files", {{"fileIds", {"a", "x/y"}}, {"permanent", true}}), kBadFileId);
  EXPECT_NE(bench.error("delete_drive_files", {{"fileIds", {"a"}}, {"permanent", nullptr}}).find("permanent"),
            std::string::npos);
  EXPECT_TRUE(bench.drive_requests().empty());
  // Neither call sent a request, so a is still there.
  EXPECT_TRUE(bench.fake().item("a"));
}

TEST(Trash, NothingToDoSendsNothingAndKeepsTheCache) {
  DriveBench bench;
  bench.fill_listing_cache();
  // Empty id lists answer an empty report and a count of 0.
  EXPECT_EQ(bench.ok("delete_drive_files", {{"fileIds", Json::array()}, {"permanent", false}}),
            Json::parse(R"({"deletedIds":[],"failed":[]})"));
  EXPECT_EQ(bench.ok("restore_drive_files", {{"fileIds", Json::array()}}), 0);
  // Every item failing is still an answer, and the cache stays.
  const Json all_failed = bench.ok("delete_drive_files", {{"fileIds", {"gone"}}, {"permanent", false}});
  EXPECT_EQ(all_failed["deletedIds"], Json::array());
  EXPECT_EQ(all_failed["failed"].size(), 1u);
  EXPECT_TRUE(bench.listing_cached());
}

TEST(Trash, AtMostSixItemsAreInFlightAndTheReportFollowsFinishing) {
  DriveBench bench;
  std::vector<std::string> ids;
  // Nine items: six start at once and three wait.
  for (int i = 0; i < 9; ++i) {
    const std::string id = "item" + std::to_string(i);
    ids.push_back(id);
    bench.fake().put_item(file_item(id, id));
    // The first item is the slowest, so it finishes last; the waits outlast a slow TLS handshake
    // under the sanitizers, so six really are open at once.
    bench.fake().push_fault("PATCH /drive/v3/files/" + id, {.delay = i == 0 ? 4000ms : 1500ms});
  }
  // Resets the peak after setup so only the deletion's requests count.
  bench.fake().reset_peak_concurrent_requests();

  const Json result = bench.ok("delete_drive_files", {{"fileIds", ids}, {"permanent", false}});

  // Six must really be open at once, no more.
  EXPECT_EQ(bench.fake().peak_concurrent_requests(), 6u);
  ASSERT_EQ(result["deletedIds"].size(), 9u);
  EXPECT_EQ(result["deletedIds"].back(), "item0");
  // Items start in list order: the seventh waits for one of the first six.
  std::vector<std::string> order;
  // The fake's log gives the order in which items started; the path after the files prefix is the
  // item id.
  for (const auto& r : bench.drive_requests())
    order.push_back(r.path.substr(std::string("/drive/v3/files/").size()));
  ASSERT_EQ(order.size(), 9u);
  std::vector<std::string> last_three(order.begin() + 6, order.end());
  std::sort(last_three.begin(), last_three.end());
  EXPECT_EQ(last_three, (std::vector<std::string>{"item6", "item7", "item8"}));
}

// Restoring goes one item at a time in list order.
TEST(Trash, RestoreGoesInOrderAndStopsAtTheFirstFailure) {
  DriveBench bench;
  for (const char* id : {"a", "c"}) {
    auto item = file_item(id, id);
    item.trashed = true;
    bench.fake().put_item(item);
  }
  bench.fill_listing_cache();
  EXPECT_EQ(bench.error("restore_drive_files", {{"fileIds", {"a", "missing", "c"}}}),
            "Lỗi Google Drive API (404): File not found: missing.");
  // a was restored before "missing" failed and stays restored; c was never reached.
  EXPECT_FALSE(bench.fake().item("a")->trashed);
  EXPECT_TRUE(bench.fake().item("c")->trashed);
  // The failed call keeps the cached listing even though a was restored.
  EXPECT_TRUE(bench.listing_cached());
  // Restoring PATCHes trashed back to false.
  EXPECT_EQ(bench.drive_requests()[0].body, R"({"trashed":false})");

  // The padded id is trimmed, the count is 1 and success drops the cached listing.
  EXPECT_EQ(bench.ok("restore_drive_files", {{"fileIds", {" c "}}}), 1);
  EXPECT_FALSE(bench.fake().item("c")->trashed);
  EXPECT_FALSE(bench.listing_cached());
  // A space makes the id malformed, which fails the whole call.
  EXPECT_EQ(bench.error("restore_drive_files", {{"fileIds", {"a", "b b"}}}), kBadFileId);
}

TEST(Trash, EmptyTrashRemovesTrashedItems) {
  DriveBench bench;
  auto old = file_item("old", "old");
  old.trashed = true;
  bench.fake().put_item(old);
  bench.fake().put_item(file_item("keep", "keep"));
  bench.fill_listing_cache();
  // The failure text carries Drive's raw body, and the cache stays.
  bench.fake().push_fault("DELETE /drive/v3/files/trash", {.status = 400, .body = "{}"});
  EXPECT_EQ(bench.error("empty_drive_trash"), "Lỗi Google Drive API (400): {}");
  EXPECT_TRUE(bench.listing_cached());

  // Success answers null, removes only trashed items and drops the cached listing.
  EXPECT_EQ(bench.ok("empty_drive_trash"), nullptr);
  EXPECT_FALSE(bench.fake().item("old"));
  EXPECT_TRUE(bench.fake().item("keep"));
  EXPECT_FALSE(bench.listing_cached());
  EXPECT_EQ(bench.ok("empty_drive_trash"), nullptr);  // already empty
}

}  // namespace
}  // namespace zephlane::drive
