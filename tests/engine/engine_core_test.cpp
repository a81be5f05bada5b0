// The engine's core over a real SQLite file: recovery at start-up, the scheduler's order and
// limits, and the job runner's outcomes, with recording workers in place of the real ones.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "commands/settings_commands.h"
#include "engine/engine_test_support.h"
#include "engine/job_runner.h"
#include "engine/scheduler.h"

namespace zephlane {
namespace {

using testing::EngineBench;
using testing::JobEnd;
using testing::make_task;
using Dir = TransferDirection;
using St = TransferStatus;

TEST(Recovery, InterruptedRowsComeBackPausedAndOddRowsAreRead) {
  EngineBench bench;
  bench.db->with_lock([](sqlite3* c) {
    exec_sql(c,
             "INSERT INTO transfers (id, direction, status, file_name, local_path, total_bytes, "
             "transferred_bytes, "
             "protocol, active_streams, chunk_size_bytes, resumable_uri, created_at, updated_at) VALUES "
             "('run', 'download', 'running', 'a', '/a', 100, 40, 'H2', 8, 0, NULL, 1, 11),"
             "('hash', 'upload', 'hashing', 'b', '/b', 10, 0, 'H2', 1, 4, 'https://up/1', 2, 12),"
             "('que', 'upload', 'queued', 'c', '/c', 10, 0, 'H2', 1, 0, NULL, 3, 13),"
             "('odd', 'Download', 'Running', 'd', '/d', -7, -1, 'H3/QUIC', 0, -3, NULL, 4, 14),"
             "('wide', 'download', '', 'e', '/e', 5, 0, 'H2', 40, 0, NULL, 5, 15),"
             "('done', 'upload', 'completed', 'f', '/f', 5, 5, 'H2', 1, 0, NULL, 6, 16)");
    exec_sql(c, "INSERT INTO download_chunks VALUES ('run', 0, 0, 49, 40, 0), ('run', 1, 50, 99, 0, 0)");
  });
  TransferEngine& engine = bench.start();

  struct Want {
    const char* id;
    St status;
    Dir direction;
    std::uint64_t total;
    std::uint8_t streams;
  };
  for (const Want& w :
       {Want{"run", St::Paused, Dir::Download, 100, 8}, Want{"hash", St::Paused, Dir::Upload, 10, 1},
        Want{"que", St::Paused, Dir::Upload, 10, 1}, Want{"odd", St::Paused, Dir::Upload, 0, 1},
        Want{"wide", St::Paused, Dir::Download, 5, 32}, Want{"done", St::Completed, Dir::Upload, 5, 1}}) {
    SCOPED_TRACE(w.id);
    auto cell = engine.find_task(w.id);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->task.status, w.status);
    EXPECT_EQ(cell->task.direction, w.direction);
    EXPECT_EQ(cell->task.total_bytes, w.total);
    EXPECT_EQ(cell->task.active_streams, w.streams);
    EXPECT_EQ(cell->task.speed_bps, 0);
  }
  const TransferTask& run = engine.find_task("run")->task;
  EXPECT_EQ(run.transferred_bytes, 40u);
  EXPECT_EQ(run.segments, (std::vector<DownloadChunk>{{0, 0, 49, 40, false}, {1, 50, 99, 0, false}}));
  EXPECT_EQ(engine.find_task("hash")->task.resumable_uri, "https://up/1");
  EXPECT_EQ(engine.find_task("odd")->task.transferred_bytes, 0u);
  EXPECT_EQ(engine.find_task("odd")->task.protocol, "H3/QUIC");
  // Only the three interrupted statuses are rewritten; an unknown text keeps its row until the next write.
  EXPECT_EQ(bench.stored_status("run"), "paused");
  EXPECT_EQ(bench.stored_status("que"), "paused");
  EXPECT_EQ(bench.stored_status("odd"), "Running");
  EXPECT_EQ(bench.stored_status("wide"), "");
}

TEST(Recovery, AColumnOfTheWrongTypeFailsStartUp) {
  EngineBench bench;
  upsert_transfer(*bench.db, make_task("x", Dir::Upload, St::Paused));
  EXPECT_NO_THROW(bench.start());
  bench.db->with_lock([](sqlite3* c) { exec_sql(c, "UPDATE transfers SET protocol = x'00'"); });
  try {
    bench.start();
    ADD_FAILURE() << "started";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Database);
  }
}

TEST(Scheduler, OldestFirstWithinTheLimitAndAFreedSlotIsTakenAtOnce) {
  AppSettings settings = default_settings();
  settings.maxConcurrentDownloads = 2;
  EngineBench bench(settings);
  TransferEngine& engine = bench.start();
  for (int i : {3, 1, 5, 2, 4}) {
    bench.add(make_task("d" + std::to_string(i), Dir::Download, St::Queued, 1000 + i));
  }
  engine.start_loops();

  ASSERT_TRUE(bench.workers->wait_started(2));
  // The two oldest start in one pass; their threads may reach the worker in either order.
  auto first = bench.workers->started();
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"d1", "d2"}));
  // Each end wakes the scheduler, whose next pass starts the oldest waiting download.
  for (const auto& [done, next] :
       std::vector<std::pair<std::string, std::string>>{{"d1", "d3"}, {"d2", "d4"}, {"d3", "d5"}}) {
    const std::size_t before = bench.workers->started().size();
    bench.workers->finish(done);
    ASSERT_TRUE(bench.workers->wait_started(before + 1));
    EXPECT_EQ(bench.workers->started().back(), next);
  }
  bench.workers->finish_all_at_once(JobEnd{});
  ASSERT_TRUE(EngineBench::eventually([&] { return bench.status_of("d5") == St::Completed; }));
  EXPECT_EQ(bench.workers->peak_running(), 2u);
  // Every job ends by leaving `spawned`, just after its task's final state.
  EXPECT_TRUE(EngineBench::eventually([&] {
    std::lock_guard lock(engine.spawned_mutex);
    return engine.spawned.empty();
  }));
}

// A job gives its permit back just after its wake, so the permit can come back while a pass is
// between its candidates. The older candidate, refused a moment before, must not lose it to a
// younger one. A thread here keeps taking the only permit and giving it back, so passes keep
// meeting it half-way.
TEST(Scheduler, APermitBackInTheMiddleOfAPassIsLeftForTheOldestCandidate) {
  AppSettings settings = default_settings();
  settings.maxConcurrentDownloads = 1;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    EngineBench bench(settings);
    TransferEngine& engine = bench.start();
    bench.add(make_task("oldest", Dir::Download, St::Queued, 1));
    for (int i = 2; i <= 200; ++i)
      bench.add(make_task("d" + std::to_string(i), Dir::Download, St::Queued, i));
    std::atomic<bool> stop = false;
    std::thread holder([&, semaphore = engine.download_limit.current()] {
      while (!stop) {
        {
          auto permit = Semaphore::try_acquire(semaphore);
          for (volatile int spin = 0; spin < 200; ++spin) {
          }
        }
        for (volatile int spin = 0; spin < 200; ++spin) {
        }
      }
    });
    while (run_scheduler_pass(engine) == 0) {
    }
    stop = true;
    holder.join();
    ASSERT_TRUE(bench.workers->wait_started(1));
    ASSERT_EQ(bench.workers->started(), std::vector<std::string>{"oldest"});
  }
}

TEST(Scheduler, ADirectionWithoutPermitsDoesNotHoldBackTheOther) {
  AppSettings settings = default_settings();
  settings.maxConcurrentUploads = 1;
  EngineBench bench(settings);
  TransferEngine& engine = bench.start();
  bench.add(make_task("u1", Dir::Upload, St::Queued, 1));
  bench.add(make_task("u2", Dir::Upload, St::Queued, 2));
  bench.add(make_task("d1", Dir::Download, St::Queued, 3));
  bench.add(make_task("p1", Dir::Download, St::Paused, 0));

  EXPECT_EQ(run_scheduler_pass(engine), 2);
  ASSERT_TRUE(bench.workers->wait_started(2));
  auto started = bench.workers->started();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"d1", "u1"}));
  // Nothing already started is started twice.
  EXPECT_EQ(run_scheduler_pass(engine), 0);
}

TEST(Scheduler, ChangedLimitsApplyAtTheNextPass) {
  AppSettings settings = default_settings();
  settings.maxConcurrentUploads = 3;
  EngineBench bench(settings);
  TransferEngine& engine = bench.start();
  for (int i = 1; i <= 5; ++i) bench.add(make_task("u" + std::to_string(i), Dir::Upload, St::Queued, i));
  EXPECT_EQ(run_scheduler_pass(engine), 3);

  // Lowering to 1: the new pool's one permit is free although three old ones are held.
  engine.upload_limit.replace(1);
  EXPECT_EQ(run_scheduler_pass(engine), 1);
  EXPECT_EQ(run_scheduler_pass(engine), 0);
  // Raising to 3 starts the last one.
  engine.upload_limit.replace(3);
  EXPECT_EQ(run_scheduler_pass(engine), 1);
  ASSERT_TRUE(bench.workers->wait_started(5));
  EXPECT_EQ(bench.workers->peak_running(), 5u);
}

// The owner may let go of the engine while a scheduler pass holds it: the engine then ends on
// the scheduler's own thread, which must not wait for itself. Many queued tasks that find no
// permit keep the pass long, and the owner lets go as soon as it sees the pass's reference.
TEST(Scheduler, AnEngineLetGoDuringAPassEndsWithoutWaitingForItself) {
  EngineBench bench;
  int seen = 0;
  for (int round = 0; round < 20; ++round) {
    auto engine = recover_transfers(bench.db, {}, bench.settings, bench.clock,
                                    EngineParts{.events = bench.events,
                                                .workers = bench.workers,
                                                .scheduler_period = std::chrono::milliseconds(1),
                                                .stats_period = std::chrono::hours(1)});
    engine->download_limit.replace(0);
    for (int i = 0; i < 2000; ++i) {
      engine->insert_task(
          std::make_shared<SharedTask>(make_task("q" + std::to_string(i), Dir::Download, St::Queued, i)));
    }
    engine->start_loops();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.use_count() == 1 && std::chrono::steady_clock::now() < deadline) {
    }
    seen += engine.use_count() > 1;
    engine.reset();
    // Wherever it ended, the engine is gone once it let go of the database.
    ASSERT_TRUE(EngineBench::eventually([&] { return bench.db.use_count() == 1; }));
  }
  EXPECT_GT(seen, 0) << "no pass was caught holding the engine";
}

TEST(JobRunner, WorkerOutcomesBecomeTheTaskStatus) {
  struct Case {
    const char* name;
    Dir direction;
    std::function<void(EngineBench&, TransferEngine&)> end;
    St status;
    std::optional<std::string> error;
    bool part_file_left;
  };
  const std::vector<Case> cases = {
      {"success", Dir::Download, [](EngineBench& b, TransferEngine&) { b.workers->finish("t"); },
       St::Completed, std::nullopt, true},
      {"failure", Dir::Download,
       [](EngineBench& b, TransferEngine&) {
         b.workers->finish("t", {.success = false, .error = AppError::drive_api(404, "File not found: t.")});
       },
       St::Failed, "Lỗi Google Drive API (404): File not found: t.", true},
      {"pause", Dir::Download,
       [](EngineBench&, TransferEngine& e) {
         std::lock_guard lock(e.find_task("t")->mutex);
         e.stop_live_job("t", true);
       },
       St::Paused, std::nullopt, true},
      {"cancel download", Dir::Download,
       [](EngineBench&, TransferEngine& e) {
         std::lock_guard lock(e.find_task("t")->mutex);
         e.stop_live_job("t", false);
       },
       St::Cancelled, std::nullopt, false},
      {"cancel upload", Dir::Upload,
       [](EngineBench&, TransferEngine& e) {
         std::lock_guard lock(e.find_task("t")->mutex);
         e.stop_live_job("t", false);
       },
       St::Cancelled, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineBench bench;
    TransferEngine& engine = bench.start();
    TransferTask task = make_task("t", c.direction, St::Queued);
    task.local_path = (bench.dir.path() / "t.bin").string();
    task.error_message = "an older failure";
    std::ofstream(task.local_path + kPartialSuffix) << "partial";
    bench.add(task);
    ASSERT_EQ(run_scheduler_pass(engine), 1);
    ASSERT_TRUE(bench.workers->wait_started(1));
    c.end(bench, engine);
    ASSERT_TRUE(EngineBench::eventually([&] { return !engine.is_spawned("t"); }));

    EXPECT_EQ(bench.status_of("t"), c.status);
    EXPECT_EQ(bench.stored_status("t"), std::string(status_text(c.status)));
    EXPECT_EQ(std::filesystem::exists(task.local_path + kPartialSuffix), c.part_file_left);
    EXPECT_FALSE(engine.has_live_job("t"));
    const Json last = bench.updates().back();
    EXPECT_EQ(last["status"], status_text(c.status));
    EXPECT_EQ(last["errorMessage"], c.error ? Json(*c.error) : Json("an older failure"));
    EXPECT_EQ(last["etaSeconds"], nullptr);
  }
}

TEST(JobRunner, WorkerFaultsAndMissingWorkersFailTheTask) {
  EngineBench bench;
  bench.workers->on_start = [](const WorkerJob&) { throw std::runtime_error("disk on fire"); };
  TransferEngine& engine = bench.start();
  bench.add(make_task("t", Dir::Upload, St::Queued));
  ASSERT_EQ(run_scheduler_pass(engine), 1);
  ASSERT_TRUE(EngineBench::eventually([&] { return bench.status_of("t") == St::Failed; }));
  EXPECT_EQ(engine.find_task("t")->task.error_message, "disk on fire");

  EngineBench bare;
  bare.workers = nullptr;
  TransferEngine& without = bare.start();
  bare.add(make_task("t", Dir::Download, St::Queued));
  ASSERT_EQ(run_scheduler_pass(without), 1);
  ASSERT_TRUE(EngineBench::eventually([&] { return bare.status_of("t") == St::Failed; }));
  EXPECT_EQ(without.find_task("t")->task.error_message,
            "Dữ liệu đầu vào không hợp lệ: Chưa hỗ trợ loại truyền tải này.");
}

TEST(JobRunner, ATaskNoLongerQueuedWhenItsJobStartsIsLeftAlone) {
  EngineBench bench;
  TransferEngine& engine = bench.start();
  auto cell = bench.add(make_task("t", Dir::Download, St::Queued));
  // Chosen by the scheduler, then paused before its job's first look.
  auto permit = Semaphore::try_acquire(engine.download_limit.current());
  ASSERT_TRUE(permit);
  engine.spawned.insert("t");
  cell->task.status = St::Paused;

  run_job(bench.engine, "t", std::move(*permit), cell, Dir::Download);

  EXPECT_FALSE(engine.is_spawned("t"));
  EXPECT_FALSE(engine.has_live_job("t"));
  EXPECT_TRUE(bench.workers->started().empty());
  EXPECT_TRUE(bench.updates().empty());
  EXPECT_EQ(engine.download_limit.current()->available(), default_settings().maxConcurrentDownloads);
  EXPECT_TRUE(engine.wake.pending());
}

TEST(JobRunner, StopsThatReachAJobAsItStartsOrEndsAreNotLost) {
  // As it starts: the stop lands before the worker's first look at its token.
  {
    EngineBench bench;
    TransferEngine& engine = bench.start();
    bench.workers->on_start = [&](const WorkerJob& job) {
      std::lock_guard lock(job.task->mutex);
      engine.stop_live_job(job.task_id, true);
    };
    bench.add(make_task("t", Dir::Download, St::Queued));
    ASSERT_EQ(run_scheduler_pass(engine), 1);
    ASSERT_TRUE(EngineBench::eventually([&] { return !engine.is_spawned("t"); }));
    EXPECT_EQ(bench.status_of("t"), St::Paused);
  }
  // As it ends: the worker already failed on its own when the cancel came.
  {
    EngineBench bench;
    TransferEngine& engine = bench.start();
    bench.workers->on_start = [&](const WorkerJob& job) {
      std::lock_guard lock(job.task->mutex);
      engine.stop_live_job(job.task_id, false);
      throw AppError::http("connection reset");
    };
    bench.add(make_task("t", Dir::Upload, St::Queued));
    ASSERT_EQ(run_scheduler_pass(engine), 1);
    ASSERT_TRUE(EngineBench::eventually([&] { return !engine.is_spawned("t"); }));
    EXPECT_EQ(bench.status_of("t"), St::Cancelled);
  }
}

TEST(JobRunner, ARemovedTaskIsNotWrittenBack) {
  EngineBench bench;
  TransferEngine& engine = bench.start();
  auto cell = bench.add(make_task("t", Dir::Upload, St::Queued));
  ASSERT_EQ(run_scheduler_pass(engine), 1);
  ASSERT_TRUE(bench.workers->wait_started(1));
  {
    std::lock_guard lock(cell->mutex);
    cell->removed = true;
    engine.stop_live_job("t", false);
  }
  bench.db->with_lock([](sqlite3* c) { exec_sql(c, "DELETE FROM transfers"); });
  ASSERT_TRUE(EngineBench::eventually([&] { return !engine.is_spawned("t"); }));
  EXPECT_EQ(bench.stored_status("t"), std::nullopt);
  EXPECT_TRUE(bench.updates().empty());
}

}  // namespace
}  // namespace zephlane
