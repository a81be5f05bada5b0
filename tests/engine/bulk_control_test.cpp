// Pause, resume, retry and cancel of every transfer at once: what each does by status, the
// one-transaction batch write, the limit of 20 announced tasks, live jobs, and the tray's items.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/bulk_control.h"
#include "engine/control_test_support.h"

namespace zephlane {
namespace {

using namespace std::chrono_literals;
using testing::add_with_files;
using testing::EngineBench;
using testing::job_ended;
using testing::kBefore;
using testing::kOldError;
using testing::kRefusedText;
using testing::partial_exists;
using testing::stored_row;
using testing::task_copy;
using testing::updates_of;
using S = TransferStatus;
using D = TransferDirection;

// The order of these values is load-bearing: `kBulkByStatus` columns, `bulk_name` and `matching`
// all index their arrays by `static_cast<int>(command)`, so a new value must be added at the same
// position in each of them.
enum class Bulk { PauseAll, ResumeAll, RetryFailed, CancelAll };

// Maps each command to the engine call under test. Resume and retry share `requeue_with_status`
// and differ only in the status they select: Paused for ResumeAll and Failed for RetryFailed.
void run(Bulk command, TransferEngine& engine) {
  switch (command) {
    case Bulk::PauseAll:
      return pause_all_tasks(engine);
    case Bulk::ResumeAll:
      return requeue_with_status(engine, S::Paused);
    case Bulk::RetryFailed:
      return requeue_with_status(engine, S::Failed);
    case Bulk::CancelAll:
      return cancel_all(engine);
  }
}

// Gives the suffix of the parameterized test names and the label in `SCOPED_TRACE`. Because it
// indexes by enum value, the strings must follow the enum's order.
std::string bulk_name(Bulk command) {
  constexpr const char* names[] = {"PauseAll", "ResumeAll", "RetryFailed", "CancelAll"};
  return names[static_cast<int>(command)];
}

// Resume and retry are the two commands that move tasks to Queued. The tests expect exactly these
// to clear the old error text and leave a scheduler wake-up pending.
bool requeues(Bulk command) {
  return command == Bulk::ResumeAll || command == Bulk::RetryFailed;
}

// The status each bulk command leaves a task without a live job in.
struct BulkByStatus {
  S before;
  S after[4];  // in the order of Bulk
};
// One row per status, each added once as a download and once as an upload. For example, the Failed
// row changes only under RetryFailed (column 2, to Queued) and CancelAll (column 3). Hashing and
// Running change only on cancel, because no job is live here. Completed and Skipped never change.
constexpr BulkByStatus kBulkByStatus[] = {
    {S::Queued, {S::Paused, S::Queued, S::Queued, S::Cancelled}},
    {S::Hashing, {S::Hashing, S::Hashing, S::Hashing, S::Cancelled}},
    {S::Running, {S::Running, S::Running, S::Running, S::Cancelled}},
    {S::Paused, {S::Paused, S::Queued, S::Paused, S::Cancelled}},
    {S::Completed, {S::Completed, S::Completed, S::Completed, S::Completed}},
    {S::Failed, {S::Failed, S::Failed, S::Queued, S::Cancelled}},
    {S::Cancelled, {S::Cancelled, S::Cancelled, S::Cancelled, S::Cancelled}},
    {S::Skipped, {S::Skipped, S::Skipped, S::Skipped, S::Skipped}},
};

std::string task_id(D direction, S status) {
  return std::string(direction_text(direction)) + "-" + std::string(status_text(status));
}

class BulkStatusTable : public ::testing::TestWithParam<Bulk> {};

TEST_P(BulkStatusTable, ChangesEveryMatchingTaskWritesItsRowAndAnnouncesIt) {
  const Bulk command = GetParam();
  EngineBench bench;
  TransferEngine& engine = bench.start();
  for (D direction : {D::Download, D::Upload}) {
    for (const auto& row : kBulkByStatus)
      add_with_files(bench, task_id(direction, row.before), direction, row.before);
  }
  // Moving the clock 5 s makes `now` differ from `kBefore`, so `updated_at` separates written rows
  // from untouched ones.
  bench.clock->advance(5s);
  const std::int64_t now = bench.clock->wall_ms();

  // All 16 tasks stay under the 20-event limit, so every change should be announced.
  run(command, engine);

  std::set<std::string> changed;
  for (D direction : {D::Download, D::Upload}) {
    for (const auto& row : kBulkByStatus) {
      const std::string id = task_id(direction, row.before);
      SCOPED_TRACE(id);
      // The expected status is read from the command's column. A task counts as changed exactly
      // when that status differs from the one it started in.
      const S expected = row.after[static_cast<int>(command)];
      const bool changes = expected != row.before;
      const TransferTask after = task_copy(engine.find_task(id));
      const auto stored = stored_row(*bench.db, id);
      EXPECT_EQ(after.status, expected);
      EXPECT_EQ(stored->status, status_text(expected));
      // The memory copy and the stored row must agree. A changed task gets the one wall-clock time
      // read by the command; an unchanged task keeps `kBefore`.
      EXPECT_EQ(after.updated_at, changes ? now : kBefore);
      EXPECT_EQ(stored->updated_at, after.updated_at);
      const bool cleared = changes && requeues(command);
      // Only a requeue clears `kOldError`. Pause and cancel keep the error text, and so does every
      // unchanged task.
      EXPECT_EQ(after.error_message, cleared ? std::nullopt : std::optional<std::string>(kOldError));
      EXPECT_EQ(stored->error_message, after.error_message);
      // Only cancel resets speed to 0. The ETA of 9, the 4096 stored bytes and the session URI
      // survive every command.
      EXPECT_EQ(after.speed_bps, changes && command == Bulk::CancelAll ? 0 : 512);
      EXPECT_EQ(after.eta_seconds, 9u);
      EXPECT_EQ(stored->transferred_bytes, 4096);
      EXPECT_EQ(stored->resumable_uri, after.resumable_uri);
      // Chunk rows are never deleted by a bulk command: a download keeps the 4 rows added by
      // `add_with_files`, even after cancel.
      EXPECT_EQ(testing::chunk_rows(*bench.db, id), direction == D::Download ? 4 : 0);
      // The partial file goes away only for a cancelled download. An upload's partial file is kept
      // even on cancel.
      EXPECT_EQ(partial_exists(after), !(changes && command == Bulk::CancelAll && direction == D::Download));
      const auto updates = updates_of(bench, id);
      // `ASSERT` stops the check before `updates[0]` is read from an empty vector.
      ASSERT_EQ(updates.size(), changes ? 1u : 0u);
      if (changes) {
        EXPECT_EQ(updates[0], task_to_json(after));
        changed.insert(id);
      }
    }
  }
  // Counting the total shows that no unchanged task was announced and no task was announced twice.
  EXPECT_EQ(bench.updates().size(), changed.size());
  // The scheduler is woken only when tasks were requeued.
  EXPECT_EQ(engine.wake.pending(), requeues(command));
}

INSTANTIATE_TEST_SUITE_P(EveryStatus, BulkStatusTable,
                         ::testing::Values(Bulk::PauseAll, Bulk::ResumeAll, Bulk::RetryFailed,
                                           Bulk::CancelAll),
                         [](const auto& info) { return bulk_name(info.param); });

constexpr Bulk kAllBulk[] = {Bulk::PauseAll, Bulk::ResumeAll, Bulk::RetryFailed, Bulk::CancelAll};

// The status each command changes.
S matching(Bulk command) {
  // The status each command is expected to act on, chosen as a representative. For CancelAll it is
  // Queued, although cancel changes other statuses too.
  constexpr S from[] = {S::Queued, S::Paused, S::Failed, S::Queued};
  return from[static_cast<int>(command)];
}

TEST(BulkControl, NothingToChangeTouchesNeitherTheDatabaseNorThePageNorTheScheduler) {
  for (Bulk command : kAllBulk) {
    SCOPED_TRACE(bulk_name(command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    // First run: an engine with no tasks at all.
    EXPECT_NO_THROW(run(command, engine));  // no tasks at all
    bench.add(testing::make_task("done", D::Upload, S::Completed));
    bench.add(testing::make_task("skipped", D::Upload, S::Skipped));
    // After poisoning, the second run passes only if the command sees that Completed and Skipped
    // tasks need no change and never takes the database lock.
    testing::poison(*bench.db);  // any database access would now fail
    EXPECT_NO_THROW(run(command, engine));
    EXPECT_TRUE(bench.updates().empty());
    EXPECT_FALSE(engine.wake.pending());
  }
}

TEST(BulkControl, AtMostTwentyChangedTasksAreAnnounced) {
  for (Bulk command : kAllBulk) {
    // 20 and 21 straddle `kMaxBulkEvents`. At 20 every task is announced; at 21 none is, rather
    // than the first 20, yet all 21 still change in memory and in the database.
    for (std::size_t count : {20u, 21u}) {
      SCOPED_TRACE(bulk_name(command) + " " + std::to_string(count));
      EngineBench bench;
      TransferEngine& engine = bench.start();
      for (std::size_t i = 0; i < count; ++i) {
        bench.add(testing::make_task("t" + std::to_string(i), D::Upload, matching(command)));
      }
      run(command, engine);

      const S expected = command == Bulk::PauseAll    ? S::Paused
                         : command == Bulk::CancelAll ? S::Cancelled
                                                      : S::Queued;
      std::set<std::string> announced;
      for (const auto& payload : bench.updates()) announced.insert(payload["id"].get<std::string>());
      EXPECT_EQ(announced.size(), count <= kMaxBulkEvents ? count : 0u);
      EXPECT_EQ(bench.updates().size(), announced.size());
      for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "t" + std::to_string(i);
        EXPECT_EQ(task_copy(engine.find_task(id)).status, expected);
        EXPECT_EQ(stored_row(*bench.db, id)->status, status_text(expected));
      }
      EXPECT_EQ(engine.wake.pending(), requeues(command));
    }
  }
}

// One row refuses the write: the batch changes no row at all, the command answers the error,
// the tasks stay changed in memory, nothing is announced and the scheduler is not woken.
TEST(BulkControl, AFailedBatchWriteChangesNoRowAndAnnouncesNothing) {
  for (Bulk command : kAllBulk) {
    SCOPED_TRACE(bulk_name(command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    const std::vector<std::string> ids = {"a", "b", "c", "d"};
    for (const auto& id : ids) add_with_files(bench, id, D::Download, matching(command));
    // Only row "c" rejects writes. Since the batch is a single transaction, rows a, b and d must
    // keep their old stored values as well.
    testing::refuse_row_writes(*bench.db, "c");

    try {
      run(command, engine);
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), kRefusedText);
    }
    for (const auto& id : ids) {
      const TransferTask after = task_copy(engine.find_task(id));
      // In memory, every task has already left its matching status even though the write failed.
      EXPECT_NE(after.status, matching(command));
      const auto stored = stored_row(*bench.db, id);
      EXPECT_EQ(stored->status, status_text(matching(command)));
      EXPECT_EQ(stored->updated_at, kBefore);
      EXPECT_EQ(stored->error_message, kOldError);
      // Partial files cancel_all deleted before the write stay deleted.
      EXPECT_EQ(partial_exists(after), command != Bulk::CancelAll);
    }
    EXPECT_TRUE(bench.updates().empty());
    // A failed write means no announcement and no wake-up, so the scheduler does not act on state
    // that was never stored.
    EXPECT_FALSE(engine.wake.pending());
  }
}

TEST(BulkControl, StatusBatchIsAllOrNothingAndLeavesNoTransactionOpen) {
  EngineBench bench;
  bench.start();
  for (const auto& id : {"a", "b", "c"}) {
    TransferTask t = testing::make_task(id, D::Upload, S::Failed);
    t.error_message = kOldError;
    upsert_transfer(*bench.db, t);
  }
  // "gone" has no row, so the count is 2. Passing `false` leaves the error text in place.
  EXPECT_EQ(update_status_batch(*bench.db, {"a", "gone", "c"}, S::Paused, false, 7), 2u);
  EXPECT_EQ(stored_row(*bench.db, "a")->status, "paused");
  EXPECT_EQ(stored_row(*bench.db, "a")->updated_at, 7);
  EXPECT_EQ(stored_row(*bench.db, "a")->error_message, kOldError);
  // Passing `true` as the fourth argument clears the error text along with the status change.
  EXPECT_EQ(update_status_batch(*bench.db, {"c"}, S::Queued, true, 8), 1u);
  EXPECT_EQ(stored_row(*bench.db, "c")->error_message, std::nullopt);

  testing::refuse_row_writes(*bench.db, "b");
  EXPECT_THROW(update_status_batch(*bench.db, {"a", "b", "c"}, S::Cancelled, false, 9), AppError);
  // Row "a", written before "b" refused, is back to paused after the rollback.
  EXPECT_EQ(stored_row(*bench.db, "a")->status, "paused");  // rolled back
  EXPECT_EQ(stored_row(*bench.db, "c")->status, "queued");
  // Autocommit being on after the throw shows that the failed batch left no transaction open on
  // the connection.
  bench.db->with_lock([](sqlite3* conn) { EXPECT_TRUE(sqlite3_get_autocommit(conn)); });

  testing::poison(*bench.db);
  // An empty batch returns 0 without taking the poisoned lock. A non-empty batch reports the lock
  // error as invalid input.
  EXPECT_EQ(update_status_batch(*bench.db, {}, S::Paused, false, 10), 0u);
  try {
    update_status_batch(*bench.db, {"a"}, S::Paused, false, 10);
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Dữ liệu đầu vào không hợp lệ: Lỗi khóa cơ sở dữ liệu nội bộ.");
  }
}

TEST(BulkControl, AFaultInTheBackgroundWorkAnswersAsAFailedBackgroundTask) {
  try {
    // A non-`AppError` exception thrown in the background work is wrapped as a failed background
    // task, with its `what()` text appended.
    run_background([]() -> int { throw std::length_error("vector too long"); });
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Dữ liệu đầu vào không hợp lệ: Lỗi tác vụ nền: vector too long");
  }
  try {
    run_background([]() -> int { throw AppError::database("disk I/O error"); });
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Lỗi cơ sở dữ liệu SQLite: disk I/O error");  // a result, passed on as it is
  }
}

// A live job is stopped through its handle and writes its own outcome; the other tasks change
// at once.
TEST(BulkControl, LiveJobsAreStoppedAndEndThroughTheirJobs) {
  for (Bulk command : {Bulk::PauseAll, Bulk::CancelAll}) {
    SCOPED_TRACE(bulk_name(command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    const TransferTask live = task_copy(add_with_files(bench, "live", D::Download, S::Queued));
    // The scheduler pass starts a job for "live" alone, and the worker is confirmed started before
    // the queued tasks are added, so they have no job.
    ASSERT_EQ(run_scheduler_pass(engine), 1);
    ASSERT_TRUE(bench.workers->wait_started(1));
    for (const auto& id : {"q1", "q2", "q3"}) add_with_files(bench, id, D::Upload, S::Queued);

    run(command, engine);
    // The live task's status comes from its own job, so the checks below must wait until that job
    // has ended.
    ASSERT_TRUE(job_ended(bench, "live"));

    const S expected = command == Bulk::PauseAll ? S::Paused : S::Cancelled;
    for (const auto& id : {"live", "q1", "q2", "q3"}) {
      EXPECT_EQ(task_copy(engine.find_task(id)).status, expected);
      EXPECT_EQ(stored_row(*bench.db, id)->status, status_text(expected));
      ASSERT_EQ(updates_of(bench, id).size(), 1u);
      EXPECT_EQ(updates_of(bench, id)[0]["status"], status_text(expected));
    }
    // The copy taken before the command keeps the path. Pause keeps the partial file; on cancel
    // the job deletes it.
    EXPECT_EQ(partial_exists(live), command == Bulk::PauseAll);  // the job deletes it on cancel
  }
}

// A job that registers after the command copied the task map is still stopped: the command
// looks for each live job under the task's mutex, where the job registers.
TEST(BulkControl, AJobRegisteringDuringTheCommandIsStoppedNotOverwritten) {
  for (Bulk command : {Bulk::PauseAll, Bulk::CancelAll}) {
    SCOPED_TRACE(bulk_name(command));
    EngineBench bench;
    auto clock = std::make_shared<testing::CountingClock>(bench.clock);
    TransferEngine& engine = testing::start_with(bench, bench.workers, clock);
    auto cell = add_with_files(bench, "t", D::Download, S::Queued);

    // Holding the task's mutex makes the command block when it reaches this task. The `wall_reads`
    // poll confirms it has already copied the map and read the time.
    std::unique_lock task_lock(cell->mutex);
    std::thread caller([&] { run(command, engine); });
    EXPECT_TRUE(EngineBench::eventually([&] { return clock->wall_reads > 0; }));  // past its copy
    RunningHandle handle;  // registered under the task's mutex, as the job does
    {
      std::lock_guard lock(engine.running_mutex);
      // The handle is registered while the command is blocked, after its map copy, the way a job
      // that starts at that moment would do it.
      engine.running_handles.insert_or_assign("t", handle);
    }
    task_lock.unlock();
    caller.join();

    EXPECT_TRUE(handle.cancel.stop_requested());
    EXPECT_EQ(handle.pause_requested->load(), command == Bulk::PauseAll);
    // The command only signals the handle. Status, row and announcement are left to the job, which
    // never runs here, so nothing changes or is announced.
    EXPECT_EQ(task_copy(cell).status, S::Queued);  // the job decides
    EXPECT_EQ(stored_row(*bench.db, "t")->status, "queued");
    EXPECT_TRUE(bench.updates().empty());
  }
}

TEST(BulkControl, TrayItemsRunInTheBackground) {
  EngineBench bench;
  TransferEngine& engine = bench.start();
  // 25 tasks is above the 20-event limit, so neither background command may announce anything.
  for (int i = 0; i < 25; ++i) bench.add(testing::make_task("t" + std::to_string(i), D::Upload, S::Queued));
  // Checks the stored rows, not memory, because the background commands finish asynchronously and
  // `eventually` polls until the writes land.
  auto all_are = [&](S status) {
    for (const auto& [id, cell] : engine.snapshot()) {
      if (stored_row(*bench.db, id)->status != status_text(status)) return false;
    }
    return true;
  };

  pause_all_in_background(bench.engine);
  EXPECT_TRUE(EngineBench::eventually([&] { return all_are(S::Paused); }));
  resume_all_in_background(bench.engine);
  EXPECT_TRUE(EngineBench::eventually([&] { return all_are(S::Queued); }));
  EXPECT_TRUE(bench.updates().empty());  // more than 20 changed
}

}  // namespace
}  // namespace zephlane
