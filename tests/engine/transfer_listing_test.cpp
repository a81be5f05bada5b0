// The transfer list: every task, newest first, each exactly as its "transfer:update" payload.
#include <gtest/gtest.h>

#include <set>

#include "engine/control_test_support.h"
#include "engine/transfer_listing.h"

namespace zephlane {
namespace {

using testing::EngineBench;
using testing::make_task;
using S = TransferStatus;
using D = TransferDirection;

// An engine with no tasks still lists as a JSON array, dumped compactly as "[]" rather than null
// or an object.
TEST(TransferListing, NoTasksIsAnEmptyArray) {
  EngineBench bench;
  EXPECT_EQ(list_transfers(bench.start()).dump(), "[]");
}

// Seven tasks, one of each status but Hashing, with creation times 4000, 3000, three at 2000, 1000
// and -5, so the expected order is fully known apart from the three ties.
TEST(TransferListing, EveryTaskNewestFirstWhateverItsStatusWithItsChunks) {
  EngineBench bench;
  TransferEngine& engine = bench.start();
  TransferTask chunked = make_task("chunked", D::Download, S::Paused, 1000);
  // 8 MiB over four streams plans four chunks of 2 MiB each, which the segments check further down
  // expects.
  chunked.segments = plan_download_chunks(8 * 1'048'576, 4);
  std::vector<std::shared_ptr<SharedTask>> cells = {
      bench.add(chunked),
      bench.add(make_task("same-a", D::Upload, S::Queued, 2000)),
      bench.add(make_task("same-b", D::Upload, S::Failed, 2000)),
      bench.add(make_task("same-c", D::Download, S::Skipped, 2000)),
      bench.add(make_task("done", D::Upload, S::Completed, 3000)),
      bench.add(make_task("running", D::Download, S::Running, 4000)),
      bench.add(make_task("cancelled", D::Download, S::Cancelled, -5)),  // compared as signed
  };

  const Json list = list_transfers(engine);

  ASSERT_EQ(list.size(), cells.size());
  std::vector<std::string> ids;
  std::string joined;
  // Each listed item must equal task_to_json of the live task with that id, and re-joining the
  // items' own dumps must rebuild the list's dump exactly.
  for (const auto& item : list) {
    const std::string id = item["id"];
    ids.push_back(id);
    EXPECT_EQ(item, task_to_json(testing::task_copy(engine.find_task(id))));
    joined += (joined.empty() ? "" : ",") + item.dump();
  }
  EXPECT_EQ(list.dump(), "[" + joined + "]");  // no white space
  // The task at -5 must come last: if creation times were compared unsigned, -5 would wrap to a
  // huge value and sort first.
  EXPECT_EQ(ids[0], "running");
  EXPECT_EQ(ids[1], "done");
  // Equal creation times sit together, in no fixed order.
  EXPECT_EQ(std::set<std::string>(ids.begin() + 2, ids.begin() + 5),
            (std::set<std::string>{"same-a", "same-b", "same-c"}));
  EXPECT_EQ(ids[5], "chunked");
  EXPECT_EQ(list[5]["segments"].size(), 4u);
  EXPECT_EQ(ids[6], "cancelled");
}

// The sort must be stable: times b9 d9 f7 a5 c5 e5 sorted newest first keep their input order
// within each tie, giving "bdface".
TEST(TransferListing, SortingKeepsTheOrderOfEqualTimes) {
  std::vector<TransferTask> tasks;
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::int64_t>>{
           {"a", 5}, {"b", 9}, {"c", 5}, {"d", 9}, {"e", 5}, {"f", 7}}) {
    tasks.push_back(make_task(id, D::Upload, S::Queued, at));
  }
  sort_tasks_newest_first(tasks);
  std::string order;
  for (const auto& t : tasks) order += t.id;
  EXPECT_EQ(order, "bdface");
}

}  // namespace
}  // namespace zephlane
