// Pause, resume, cancel and remove of one transfer: what each does to a task in every status,
// the failed row writes, live jobs, and the moments when a job is starting or ending.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "engine/control_test_support.h"
#include "engine/job_runner.h"
#include "engine/transfer_control.h"
#include "engine/transfer_listing.h"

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

enum class Command { Pause, Resume, Cancel, Remove };

void run(Command command, TransferEngine& engine, const std::string& id) {
  switch (command) {
    case Command::Pause:
      return pause_transfer(engine, id);
    case Command::Resume:
      return resume_transfer(engine, id);
    case Command::Cancel:
      return cancel_transfer(engine, id);
    case Command::Remove:
      return remove_transfer(engine, id);
  }
}

std::string command_name(Command command) {
  constexpr const char* names[] = {"Pause", "Resume", "Cancel", "Remove"};
  return names[static_cast<int>(command)];
}

std::string status_name(TransferStatus status) {
  std::string name(status_text(status));
  name[0] = static_cast<char>(std::toupper(name[0]));
  return name;
}

// What a command leaves: the status, and whether it changed (wrote, announced) the task.
struct Outcome {
  TransferStatus status;
  bool written;
};
constexpr Outcome to(TransferStatus s) {
  return {s, true};
}
constexpr Outcome kept(TransferStatus s) {
  return {s, false};
}

// A task without a live job, by status; remove always removes.
struct ByStatus {
  TransferStatus before;
  Outcome pause, resume, cancel;
};
using S = TransferStatus;
constexpr ByStatus kByStatus[] = {
    {S::Queued, to(S::Paused), kept(S::Queued), to(S::Cancelled)},
    {S::Hashing, kept(S::Hashing), kept(S::Hashing), to(S::Cancelled)},
    {S::Running, kept(S::Running), kept(S::Running), to(S::Cancelled)},
    {S::Paused, kept(S::Paused), to(S::Queued), to(S::Cancelled)},
    {S::Completed, kept(S::Completed), kept(S::Completed), kept(S::Completed)},
    {S::Failed, kept(S::Failed), to(S::Queued), to(S::Cancelled)},
    {S::Cancelled, kept(S::Cancelled), to(S::Queued), to(S::Cancelled)},  // cancelled again
    {S::Skipped, kept(S::Skipped), kept(S::Skipped), kept(S::Skipped)},
};

class StatusTable : public ::testing::TestWithParam<std::tuple<ByStatus, Command, TransferDirection>> {};

TEST_P(StatusTable, ChangesWritesAndAnnouncesAsTheTableSays) {
  const auto [row, command, direction] = GetParam();
  EngineBench bench;
  TransferEngine& engine = bench.start();
  auto cell = add_with_files(bench, "t", direction, row.before);
  const TransferTask before = task_copy(cell);
  const bool download = direction == TransferDirection::Download;
  bench.clock->advance(5s);
  const std::int64_t now = bench.clock->wall_ms();

  run(command, engine, "t");

  EXPECT_TRUE(std::filesystem::exists(before.local_path));  // a downloaded file or an upload's source stays
  EXPECT_EQ(engine.wake.pending(), command == Command::Resume);
  if (command == Command::Remove) {
    EXPECT_EQ(engine.find_task("t"), nullptr);
    EXPECT_TRUE(cell->removed);
    EXPECT_EQ(stored_row(*bench.db, "t"), std::nullopt);
    EXPECT_EQ(testing::chunk_rows(*bench.db, "t"), 0);
    EXPECT_EQ(partial_exists(before), !download || row.before == S::Completed);
    EXPECT_TRUE(bench.updates().empty());
    return;
  }
  const Outcome expected = command == Command::Pause    ? row.pause
                           : command == Command::Resume ? row.resume
                                                        : row.cancel;
  const TransferTask after = task_copy(cell);
  const auto stored = stored_row(*bench.db, "t");
  ASSERT_TRUE(stored);
  EXPECT_EQ(after.status, expected.status);
  EXPECT_EQ(stored->status, status_text(expected.status));
  EXPECT_EQ(after.updated_at, expected.written ? now : kBefore);
  EXPECT_EQ(stored->updated_at, after.updated_at);
  const bool requeued = command == Command::Resume && expected.written;
  EXPECT_EQ(after.error_message, requeued ? std::nullopt : std::optional<std::string>(kOldError));
  EXPECT_EQ(stored->error_message, after.error_message);
  EXPECT_EQ(after.speed_bps, command == Command::Cancel && expected.written ? 0 : 512);
  // Untouched by every command.
  EXPECT_EQ(after.eta_seconds, 9u);
  EXPECT_EQ(stored->transferred_bytes, 4096);
  EXPECT_EQ(stored->resumable_uri, before.resumable_uri);
  EXPECT_EQ(testing::chunk_rows(*bench.db, "t"), download ? 4 : 0);
  EXPECT_EQ(partial_exists(before), !(command == Command::Cancel && expected.written && download));

  const auto updates = updates_of(bench, "t");
  if (expected.written) {
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], task_to_json(after));
  } else {
    EXPECT_TRUE(updates.empty());
  }
}

std::string case_name(const ::testing::TestParamInfo<StatusTable::ParamType>& info) {
  const auto& [row, command, direction] = info.param;
  return command_name(command) + status_name(row.before) +
         (direction == TransferDirection::Download ? "Download" : "Upload");
}

INSTANTIATE_TEST_SUITE_P(
    EveryStatus, StatusTable,
    ::testing::Combine(::testing::ValuesIn(kByStatus),
                       ::testing::Values(Command::Pause, Command::Resume, Command::Cancel, Command::Remove),
                       ::testing::Values(TransferDirection::Download, TransferDirection::Upload)),
    case_name);

TEST(SingleTransferControl, AnUnknownIdIsNoErrorAndChangesNothingButRemoveStillDeletesItsRow) {
  for (Command command : {Command::Pause, Command::Resume, Command::Cancel, Command::Remove}) {
    SCOPED_TRACE(command_name(command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    auto cell = add_with_files(bench, "t", TransferDirection::Download, S::Queued);
    // A row that the map does not hold.
    upsert_transfer(*bench.db, testing::make_task("stray", TransferDirection::Upload, S::Failed));

    EXPECT_NO_THROW(run(command, engine, "stray"));
    EXPECT_NO_THROW(run(command, engine, "T"));  // ids match byte for byte

    EXPECT_EQ(task_copy(cell).status, S::Queued);
    EXPECT_TRUE(bench.updates().empty());
    EXPECT_EQ(engine.wake.pending(), command == Command::Resume);
    EXPECT_EQ(stored_row(*bench.db, "stray").has_value(), command != Command::Remove);
  }
}

// A row write that fails answers the error; the change in memory stays, nothing is announced
// and the scheduler is not woken. A partial file already deleted stays deleted.
TEST(SingleTransferControl, AFailedRowWriteAnswersTheErrorAndKeepsTheChangeInMemory) {
  struct Case {
    Command command;
    TransferStatus before;
    TransferStatus after;
  };
  for (const Case& c :
       {Case{Command::Pause, S::Queued, S::Paused}, Case{Command::Resume, S::Failed, S::Queued},
        Case{Command::Cancel, S::Paused, S::Cancelled}}) {
    SCOPED_TRACE(command_name(c.command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    auto cell = add_with_files(bench, "t", TransferDirection::Download, c.before);
    testing::refuse_row_writes(*bench.db, "t");

    try {
      run(c.command, engine, "t");
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), kRefusedText);
    }
    EXPECT_EQ(task_copy(cell).status, c.after);
    EXPECT_EQ(stored_row(*bench.db, "t")->status, status_text(c.before));
    EXPECT_TRUE(bench.updates().empty());
    EXPECT_FALSE(engine.wake.pending());
    EXPECT_EQ(partial_exists(task_copy(cell)), c.command != Command::Cancel);
  }
}

TEST(SingleTransferControl, AFailedDeleteLeavesTheRowsSoTheTaskReturnsAtTheNextStart) {
  EngineBench bench;
  TransferEngine& engine = bench.start();
  const TransferTask task = task_copy(add_with_files(bench, "t", TransferDirection::Download, S::Paused));
  testing::refuse_row_deletes(*bench.db);

  try {
    remove_transfer(engine, "t");
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), kRefusedText);
  }
  EXPECT_EQ(engine.find_task("t"), nullptr);
  EXPECT_FALSE(partial_exists(task));
  EXPECT_EQ(testing::chunk_rows(*bench.db, "t"), 4);

  TransferEngine& restarted = bench.start();
  ASSERT_NE(restarted.find_task("t"), nullptr);
  EXPECT_EQ(task_copy(restarted.find_task("t")).segments.size(), 4u);
}

// A live job is stopped through its handle and its job writes the outcome; the command answers
// at once (here it runs inside the worker, so waiting for the worker would never end).
TEST(SingleTransferControl, ALiveJobIsStoppedThroughItsHandleAndItsJobWritesTheOutcome) {
  struct Case {
    Command command;
    std::optional<TransferStatus> after;  // none: removed
    bool partial_kept;
  };
  for (const Case& c : {Case{Command::Pause, S::Paused, true}, Case{Command::Cancel, S::Cancelled, false},
                        Case{Command::Remove, std::nullopt, false}}) {
    SCOPED_TRACE(command_name(c.command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    auto cell = add_with_files(bench, "t", TransferDirection::Download, S::Queued);
    const TransferTask task = task_copy(cell);
    bench.workers->on_start = [&](const WorkerJob& job) {
      {
        std::lock_guard lock(job.task->mutex);
        job.task->task.status = S::Running;  // as a real worker does
      }
      run(c.command, engine, job.task_id);
      std::lock_guard lock(job.task->mutex);
      EXPECT_EQ(job.task->task.status, S::Running);  // left to the job
    };
    ASSERT_EQ(run_scheduler_pass(engine), 1);
    ASSERT_TRUE(job_ended(bench, "t"));

    EXPECT_EQ(bench.workers->started(), std::vector<std::string>{"t"});
    EXPECT_FALSE(engine.has_live_job("t"));
    EXPECT_EQ(partial_exists(task), c.partial_kept);
    if (!c.after) {
      // Removed while its job ran: the job does not write it back or announce it.
      EXPECT_EQ(engine.find_task("t"), nullptr);
      EXPECT_EQ(stored_row(*bench.db, "t"), std::nullopt);
      EXPECT_EQ(testing::chunk_rows(*bench.db, "t"), 0);
      EXPECT_TRUE(bench.updates().empty());
      EXPECT_EQ(list_transfers(engine), Json::array());
      EXPECT_EQ(bench.start().find_task("t"), nullptr);
      continue;
    }
    const TransferTask after = task_copy(cell);
    EXPECT_EQ(after.status, *c.after);
    EXPECT_EQ(after.speed_bps, 0);
    EXPECT_EQ(after.eta_seconds, std::nullopt);
    EXPECT_EQ(stored_row(*bench.db, "t")->status, status_text(*c.after));
    EXPECT_EQ(testing::chunk_rows(*bench.db, "t"), 4);
    const auto updates = updates_of(bench, "t");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["status"], status_text(*c.after));
  }
}

// The scheduler has chosen the task (its id is in `spawned`, a permit taken) but the job has not
// looked at it yet: the command changes the task itself and the job then starts no worker.
TEST(SingleTransferControl, ACommandBeforeAChosenJobLooksAtTheTaskKeepsTheWorkerFromStarting) {
  struct Case {
    Command command;
    std::optional<TransferStatus> after;
  };
  for (const Case& c : {Case{Command::Pause, S::Paused}, Case{Command::Cancel, S::Cancelled},
                        Case{Command::Remove, std::nullopt}}) {
    SCOPED_TRACE(command_name(c.command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    auto cell = add_with_files(bench, "t", TransferDirection::Download, S::Queued);
    {
      std::lock_guard lock(engine.spawned_mutex);
      engine.spawned.insert("t");
    }
    const auto limit = engine.download_limit.current();
    auto permit = Semaphore::try_acquire(limit);
    ASSERT_TRUE(permit);
    bench.workers->finish_all_at_once(testing::JobEnd{});  // a worker started by mistake ends at once

    run(c.command, engine, "t");
    run_job(bench.engine, "t", std::move(*permit), cell, TransferDirection::Download);

    EXPECT_TRUE(bench.workers->started().empty());
    EXPECT_FALSE(engine.is_spawned("t"));
    EXPECT_EQ(limit->available(), bench.settings.maxConcurrentDownloads);
    const auto stored = stored_row(*bench.db, "t");
    if (!c.after) {
      EXPECT_EQ(stored, std::nullopt);
      EXPECT_TRUE(bench.updates().empty());
      continue;
    }
    EXPECT_EQ(task_copy(cell).status, *c.after);
    EXPECT_EQ(stored->status, status_text(*c.after));
    EXPECT_EQ(updates_of(bench, "t").size(), 1u);  // the command's; the job wrote nothing
  }
}

// The job registers its handle while the command is between finding the task and locking it.
// Looking for the live job only under the task's mutex still finds it: the request goes to the
// job instead of changing a task whose worker is about to run.
TEST(SingleTransferControl, AJobRegisteringWhileTheCommandWaitsForTheTaskStillGetsTheRequest) {
  for (Command command : {Command::Pause, Command::Cancel, Command::Remove}) {
    SCOPED_TRACE(command_name(command));
    EngineBench bench;
    TransferEngine& engine = bench.start();
    auto cell = add_with_files(bench, "t", TransferDirection::Download, S::Queued);

    std::unique_lock task_lock(cell->mutex);
    std::thread caller([&] { run(command, engine, "t"); });
    // The caller holds the map lock once it has found the task; it then waits for the task.
    EXPECT_TRUE(EngineBench::eventually([&] {
      if (!engine.tasks_mutex().try_lock()) return true;
      engine.tasks_mutex().unlock();
      return false;
    }));
    RunningHandle handle;  // registered under the task's mutex, as the job does
    {
      std::lock_guard lock(engine.running_mutex);
      engine.running_handles.insert_or_assign("t", handle);
    }
    task_lock.unlock();
    caller.join();

    EXPECT_TRUE(handle.cancel.stop_requested());
    EXPECT_EQ(handle.pause_requested->load(), command == Command::Pause);
    EXPECT_EQ(task_copy(cell).status, S::Queued);  // the job decides
    EXPECT_TRUE(bench.updates().empty());
    EXPECT_EQ(cell->removed, command == Command::Remove);
  }
}

// The worker has ended (here: failed) but its job has not written the outcome: a pause or cancel
// arriving then decides the final status; a remove keeps the job from writing the row back.
TEST(SingleTransferControl, ARequestWhileTheJobIsEndingIsNotLost) {
  struct Case {
    Command command;
    std::optional<TransferStatus> after;
    bool partial_kept;
  };
  for (const Case& c : {Case{Command::Pause, S::Paused, true}, Case{Command::Cancel, S::Cancelled, false},
                        Case{Command::Remove, std::nullopt, false}}) {
    SCOPED_TRACE(command_name(c.command));
    EngineBench bench;
    auto workers = std::make_shared<testing::EndHookWorkers>(bench.workers);
    TransferEngine& engine = testing::start_with(bench, workers);
    auto cell = add_with_files(bench, "t", TransferDirection::Download, S::Queued);
    const TransferTask task = task_copy(cell);
    bench.workers->finish("t", testing::JobEnd{false, AppError::http("connection reset")});
    workers->on_end = [&](const WorkerJob& job) { run(c.command, engine, job.task_id); };

    ASSERT_EQ(run_scheduler_pass(engine), 1);
    ASSERT_TRUE(job_ended(bench, "t"));

    EXPECT_EQ(partial_exists(task), c.partial_kept);
    if (!c.after) {
      EXPECT_EQ(stored_row(*bench.db, "t"), std::nullopt);
      EXPECT_TRUE(bench.updates().empty());
      continue;
    }
    const TransferTask after = task_copy(cell);
    EXPECT_EQ(after.status, *c.after);
    EXPECT_EQ(after.error_message, kOldError);  // not the failure's text
    EXPECT_EQ(stored_row(*bench.db, "t")->status, status_text(*c.after));
    const auto updates = updates_of(bench, "t");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["status"], status_text(*c.after));
  }
}

TEST(SingleTransferControl, ResumingWhileAPauseIsUnderWayChangesNothingAndTheTaskEndsPaused) {
  EngineBench bench;
  auto workers = std::make_shared<testing::EndHookWorkers>(bench.workers);
  TransferEngine& engine = testing::start_with(bench, workers);
  auto cell = add_with_files(bench, "t", TransferDirection::Upload, S::Queued);
  bench.workers->on_start = [](const WorkerJob& job) {
    std::lock_guard lock(job.task->mutex);
    job.task->task.status = S::Running;
  };
  workers->on_end = [&](const WorkerJob& job) { resume_transfer(engine, job.task_id); };

  ASSERT_EQ(run_scheduler_pass(engine), 1);
  ASSERT_TRUE(bench.workers->wait_started(1));
  pause_transfer(engine, "t");
  ASSERT_TRUE(job_ended(bench, "t"));

  EXPECT_EQ(task_copy(cell).status, S::Paused);
  EXPECT_EQ(stored_row(*bench.db, "t")->status, "paused");
  const auto updates = updates_of(bench, "t");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["status"], "paused");
}

}  // namespace
}  // namespace zephlane
