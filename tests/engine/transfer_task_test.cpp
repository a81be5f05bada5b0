// The task record's JSON and row, and the download chunk table, over a real SQLite file.
#include <gtest/gtest.h>

#include "engine/chunk_table.h"
#include "engine/engine_test_support.h"
#include "engine/transfer_task.h"
#include "support/byte_units.h"

namespace zephlane {
namespace {

using testing::make_task;

using testing::MiB;

// The whole dump is compared, so both the key order and the nulls for empty optionals are checked;
// speedBps is a double and prints as 0.0.
TEST(TransferTaskRecord, JsonHasEveryKeyInOrder) {
  TransferTask t = make_task("t1", TransferDirection::Upload, TransferStatus::Queued);
  EXPECT_EQ(
      task_to_json(t).dump(),
      R"({"id":"t1","direction":"upload","status":"queued","fileName":"t1.bin",)"
      R"("localPath":"/tmp/zephlane-test/t1.bin","driveFileId":null,"driveParentId":null,"mimeType":null,)"
      R"("md5Checksum":null,"totalBytes":0,"transferredBytes":0,"speedBps":0.0,"etaSeconds":null,)"
      R"("protocol":"H2","activeStreams":1,"chunkSizeBytes":0,"resumableUri":null,"errorMessage":null,)"
      R"("createdAt":1000,"updatedAt":1000,"segments":[]})");

  t.direction = TransferDirection::Download;
  t.speed_bps = 1536.5;
  t.eta_seconds = 7;
  // A segment reads as index, start, end, downloaded and completed; end 33554431 is 32 MiB minus
  // one, since ends are inclusive.
  t.segments = {{0, 0, 33554431, MiB, false}};
  const Json j = task_to_json(t);
  EXPECT_EQ(j["speedBps"], 1536.5);
  EXPECT_EQ(j["etaSeconds"], 7);
  EXPECT_EQ(j["segments"].dump(),
            R"([{"index":0,"start":0,"end":33554431,"downloaded":1048576,"completed":false}])");
  // JSON has no infinity, so a non-finite speed is expected to come out as null.
  t.speed_bps = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(task_to_json(t)["speedBps"].is_null());
}

TEST(TransferTaskRecord, UpsertKeepsTheIdentityColumnsAndEveryStatusRoundTrips) {
  testing::EngineBench bench;
  TransferTask t = make_task("t1", TransferDirection::Download, TransferStatus::Queued, 5);
  // Only the first upsert inserts; the later ones must leave file_name, local_path and created_at
  // as first stored, while status and error_message follow the task.
  upsert_transfer(*bench.db, t);
  t.file_name = "renamed.bin";
  t.local_path = "/elsewhere";
  t.created_at = 99;
  // 1<<63 does not fit a signed 64-bit SQLite integer, so it reads back as the int64 minimum, the
  // same bits.
  t.total_bytes = 1ull << 63;  // stored bit for bit
  t.error_message = "boom";
  // Each of the eight status values in turn is written and must read back as its status_text.
  for (int s = 0; s <= 7; ++s) {
    t.status = static_cast<TransferStatus>(s);
    upsert_transfer(*bench.db, t);
    EXPECT_EQ(bench.stored_status("t1"), std::string(status_text(t.status)));
  }
  bench.db->with_lock([](sqlite3* conn) {
    Statement s(conn, "SELECT file_name, local_path, created_at, total_bytes, error_message FROM transfers");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "t1.bin");
    EXPECT_EQ(s.text(1), "/tmp/zephlane-test/t1.bin");
    EXPECT_EQ(s.integer(2), 5);
    EXPECT_EQ(s.integer(3), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(s.text(4), "boom");
  });
}

TEST(ChunkPlan, SizesAndStreams) {
  struct Case {
    std::uint64_t total;
    std::uint8_t streams;
    std::size_t chunks;
    std::uint64_t first_length;
    std::uint64_t last_length;
  };
  // The cases expect chunks of total/32, kept between 2 MiB and 32 MiB, with a shorter last chunk
  // for any remainder, and one chunk for one stream. For example, 100 MiB + 1 gives 32 chunks of
  // 3,276,800 bytes plus a last chunk of 1 byte.
  const std::vector<Case> cases = {
      {0, 8, 0, 0, 0},
      {1, 8, 1, 1, 1},
      {2'097'151, 16, 1, 2'097'151, 2'097'151},
      {2'097'152, 8, 1, 2'097'152, 2'097'152},
      {3 * MiB, 8, 2, 2 * MiB, MiB},
      {100 * MiB, 8, 32, 3'276'800, 3'276'800},
      {100 * MiB + 1, 8, 33, 3'276'800, 1},
      {64 * MiB, 16, 32, 2 * MiB, 2 * MiB},
      {1024 * MiB, 8, 32, 32 * MiB, 32 * MiB},
      {8192 * MiB, 8, 256, 32 * MiB, 32 * MiB},
      {8192 * MiB + 1, 8, 257, 32 * MiB, 1},
      {500 * MiB, 1, 1, 500 * MiB, 500 * MiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    const auto plan = plan_download_chunks(c.total, c.streams);
    ASSERT_EQ(plan.size(), c.chunks);
    if (plan.empty()) continue;
    EXPECT_EQ(plan.front().end - plan.front().start + 1, c.first_length);
    EXPECT_EQ(plan.back().end - plan.back().start + 1, c.last_length);
    EXPECT_EQ(plan.back().end, c.total - 1);
    for (std::size_t i = 1; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].index, i);
      EXPECT_EQ(plan[i].start, plan[i - 1].end + 1);
    }
  }
}

TEST(ChunkTable, SaveReplacesLoadSortsAndAFailedSaveKeepsTheOldRows) {
  testing::EngineBench bench;
  upsert_transfer(*bench.db, make_task("d1", TransferDirection::Download, TransferStatus::Paused));
  auto load = [&] { return bench.db->with_lock([](sqlite3* c) { return load_chunk_plan(c, "d1"); }); };
  EXPECT_TRUE(load().empty());

  // At 10 MiB, total/32 is below the 2 MiB floor, so the plan is 5 chunks of 2 MiB; 6 MiB gives 3.
  save_chunk_plan(*bench.db, "d1", plan_download_chunks(10 * MiB, 2));  // 5 chunks
  ASSERT_EQ(load().size(), 5u);
  const auto three = plan_download_chunks(6 * MiB, 2);
  save_chunk_plan(*bench.db, "d1", three);
  EXPECT_EQ(load(), three);

  // The second insert fails: the table keeps exactly the three rows.
  bench.db->with_lock([](sqlite3* c) {
    // The trigger aborts only the insert of index 1, after the old rows were deleted and index 0
    // was inserted. The old three rows surviving shows the delete and inserts roll back together.
    exec_sql(c,
             "CREATE TRIGGER refuse BEFORE INSERT ON download_chunks WHEN NEW.chunk_index = 1 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  EXPECT_THROW(save_chunk_plan(*bench.db, "d1", plan_download_chunks(10 * MiB, 2)), AppError);
  EXPECT_EQ(load(), three);

  // Stored oddities read as the rules say; rows go with their task.
  bench.db->with_lock([](sqlite3* c) {
    exec_sql(c, "DROP TRIGGER refuse");
    exec_sql(c, "DELETE FROM download_chunks");
    // The rows are given out of order, with a negative downloaded count and completed set to 2.
    // The load is expected to sort by index, read -5 as 0 and read any nonzero flag as true.
    exec_sql(c, "INSERT INTO download_chunks VALUES ('d1', 1, 10, 19, -5, 2), ('d1', 0, 0, 9, 3, 0)");
  });
  EXPECT_EQ(load(), (std::vector<DownloadChunk>{{0, 0, 9, 3, false}, {1, 10, 19, 0, true}}));
  // Deleting the transfers rows must take their chunk rows with them.
  bench.db->with_lock([](sqlite3* c) { exec_sql(c, "DELETE FROM transfers"); });
  EXPECT_TRUE(load().empty());
}

// path_exists follows links: a link to a directory counts as present, a dangling link as absent.
TEST(ChunkTable, PathExistsFollowsLinks) {
  zephlane::testing::TempDir dir;
  std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  std::filesystem::create_symlink(dir.path(), dir.path() / "to-dir");
  EXPECT_TRUE(path_exists(dir.path()));
  EXPECT_TRUE(path_exists(dir.path() / "to-dir"));
  EXPECT_FALSE(path_exists(dir.path() / "dangling"));
  EXPECT_FALSE(path_exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace zephlane
