// The statistics loop of a real engine (real scheduler and job runner, recording workers), with
// a recording tray and keep-awake running a recording stand-in for systemd-inhibit.
#include "engine/stats_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_test_support.h"
#include "engine/tray_text.h"
#include "platform/keep_awake.h"
#include "support/inhibit_stand_in.h"

namespace zephlane {
namespace {

using namespace std::chrono_literals;
using testing::EngineBench;
using testing::InhibitStandIn;
using testing::JobEnd;
using testing::make_task;

// Keeps every tooltip it is given, under a mutex, since the engine's loop sets tooltips on its own
// thread while the test reads them.
class RecordingTray final : public TrayPort {
 public:
  void set_tooltip(const std::string& text) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(text);
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// A real engine over a database in a temporary folder, with recording workers, events and tray and
// a real KeepAwake.
struct StatsBench {
  explicit StatsBench(AppSettings s = default_settings()) : settings(s) {
    db = Database::open(dir.path() / "zephlane.sqlite3");
  }
  // All running and later jobs end at once and the workers are drained before the engine is reset,
  // so no job is still running when the engine goes.
  ~StatsBench() {
    workers->finish_all_at_once(JobEnd{});
    workers->wait_idle();
    engine.reset();
  }

  // Tasks added before the start are there at the first pass.
  void add(const TransferTask& task) {
    upsert_transfer(*db, task);
    pending.push_back(task);
  }
  // The scheduler runs every 50 ms and the stats loop every stats_period. The pending tasks are
  // inserted as shared cells before start_loops, so the first pass already sees them.
  void start() {
    engine = recover_transfers(db, {}, settings, clock,
                               EngineParts{.events = events,
                                           .workers = workers,
                                           .tray = tray,
                                           .keep_awake = keep_awake,
                                           .scheduler_period = 50ms,
                                           .stats_period = stats_period});
    for (const auto& task : pending) engine->insert_task(std::make_shared<SharedTask>(task));
    engine->start_loops();
  }

  std::vector<Json> named(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& [event, payload] : events->events()) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }
  // Each pass emits one stats event, so their count is the number of passes so far.
  std::size_t passes() const { return named(kTransferStatsEvent).size(); }
  std::size_t queue_finished() const { return named(kQueueFinishedEvent).size(); }
  // Waits until `count` more passes have run.
  void wait_passes(std::size_t count) {
    // Counting from the current number makes the wait relative to however many passes have already
    // run.
    const std::size_t from = passes();
    ASSERT_TRUE(EngineBench::eventually([&] { return passes() >= from + count; }));
  }
  std::optional<std::string> tooltip() const {
    auto texts = tray->texts();
    if (texts.empty()) return std::nullopt;
    return texts.back();
  }
  bool shows(const std::string& text) {
    return EngineBench::eventually([&] { return tooltip() == text; });
  }
  // The tray only hears of changes.
  void expect_no_repeated_tooltip() const {
    auto texts = tray->texts();
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << ::testing::PrintToString(texts);
  }
  // Holds the task's own mutex while asking the engine to stop its live job. `pause` true pauses
  // the job and false cancels it, as the ending test uses them.
  void stop_job(const std::string& id, bool pause) {
    auto cell = engine->find_task(id);
    std::lock_guard lock(cell->mutex);
    ASSERT_TRUE(engine->stop_live_job(id, pause));
  }

  InhibitStandIn inhibitor;  // first on PATH before anything starts it
  testing::TempDir dir;
  AppSettings settings;
  // Kept short so that passes come quickly; a test may change it before start().
  std::chrono::milliseconds stats_period = 10ms;
  std::shared_ptr<Database> db;
  // The manual clock stands still until advanced, so every pass reports the same timestampMs.
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<testing::RecordingWorkers> workers = std::make_shared<testing::RecordingWorkers>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  // child() holds the pid of the running inhibitor child and is empty when none runs.
  std::shared_ptr<KeepAwake> keep_awake = std::make_shared<KeepAwake>();
  std::vector<TransferTask> pending;
  std::shared_ptr<TransferEngine> engine;
};

// The busy text shown when work exists but nothing runs: both speeds at zero and zero running
// tasks.
const std::string kBusyIdleSpeeds = "Zephlane — ↑ 0 B/s • ↓ 0 B/s (0 đang chạy)";

// Idle passes report zeros and the engine's fixed time. The tray hears the idle text only once
// over many passes, nothing is announced because no work ever ended, and no keep-awake child is
// started.
TEST(StatsLoopTest, AnIdleEngineReportsZerosEveryPassAndShowsTheIdleTextOnce) {
  StatsBench bench;
  bench.start();
  bench.wait_passes(5);
  for (const Json& stats : bench.named(kTransferStatsEvent)) {
    EXPECT_EQ(stats.dump(),
              R"({"totalUploadBps":0.0,"totalDownloadBps":0.0,"activeUploads":0,"activeDownloads":0,)"
              R"("queuedCount":0,"http3Enabled":false,"timestampMs":1800003600000})");
  }
  // Advancing the clock by 1500 ms must show up in a later pass as exactly 1500 more milliseconds.
  bench.clock->advance(1500ms);
  EXPECT_TRUE(EngineBench::eventually([&] {
    return bench.named(kTransferStatsEvent).back()["timestampMs"] == 1800003601500;
  })) << "the tick's time comes from the engine's wall clock";
  EXPECT_EQ(bench.queue_finished(), 0u);
  EXPECT_EQ(bench.tray->texts(), std::vector<std::string>{kTrayIdleTooltip});
  EXPECT_FALSE(bench.keep_awake->child());
  EXPECT_TRUE(bench.inhibitor.starts().empty());
}

// Hashing and running tasks are active and their speeds add up; queued ones are only counted;
// the other statuses count nowhere, whatever speed they were left with.
TEST(StatsLoopTest, TotalsCountActiveTasksBySpeedAndQueuedOnesApart) {
  struct Row {
    TransferDirection direction;
    TransferStatus status;
    double speed;
  };
  // Upload totals: 100 + 1000.5 = 1100.5 B/s from two active tasks. Download totals: 3072 + 0 =
  // 3072 B/s from two active tasks. The two queued tasks are only counted, and the four tasks left
  // at 7e6 add nothing.
  const Row rows[] = {
      {TransferDirection::Upload, TransferStatus::Hashing, 100},
      {TransferDirection::Upload, TransferStatus::Running, 1000.5},
      {TransferDirection::Download, TransferStatus::Running, 3072},
      {TransferDirection::Download, TransferStatus::Hashing, 0},
      {TransferDirection::Upload, TransferStatus::Queued, 0},
      {TransferDirection::Download, TransferStatus::Queued, 0},
      {TransferDirection::Download, TransferStatus::Paused, 7e6},
      {TransferDirection::Upload, TransferStatus::Completed, 7e6},
      {TransferDirection::Download, TransferStatus::Failed, 7e6},
      {TransferDirection::Upload, TransferStatus::Cancelled, 7e6},
      {TransferDirection::Upload, TransferStatus::Skipped, 7e6},
  };
  AppSettings settings = default_settings();
  settings.enableHttp3 = true;
  StatsBench bench(settings);
  int n = 0;
  for (const Row& row : rows) {
    TransferTask task = make_task("t" + std::to_string(n++), row.direction, row.status);
    task.speed_bps = row.speed;
    bench.add(task);
  }
  bench.start();  // queued tasks get jobs that leave them queued
  bench.wait_passes(3);
  EXPECT_EQ(bench.named(kTransferStatsEvent).back().dump(),
            R"({"totalUploadBps":1100.5,"totalDownloadBps":3072.0,"activeUploads":2,"activeDownloads":2,)"
            R"("queuedCount":2,"http3Enabled":true,"timestampMs":1800003600000})");
  // 1100.5 B/s shows as 1.1 KB/s and 3072 B/s as 3.0 KB/s, at 1024 bytes to the KB. The 4 running
  // are the active uploads and downloads together. The totals never change, so the tray gets only
  // this one text.
  EXPECT_EQ(bench.tray->texts(),
            std::vector<std::string>{"Zephlane — ↑ 1.1 KB/s • ↓ 3.0 KB/s (4 đang chạy)"});
}

// A queued task alone counts as busy. The tray shows the zero-speed busy text, and keep-awake
// starts one inhibitor child with KeepAwake::arguments(). The same child stays over later passes,
// and no end of work is announced.
TEST(StatsLoopTest, QueuedWorkAloneIsBusyWithZeroSpeedsAndKeepsTheMachineAwake) {
  StatsBench bench;
  bench.add(make_task("q", TransferDirection::Download, TransferStatus::Queued));
  bench.start();
  ASSERT_TRUE(bench.workers->wait_started(1));
  EXPECT_TRUE(bench.shows(kBusyIdleSpeeds));
  ASSERT_TRUE(EngineBench::eventually([&] { return bench.inhibitor.starts().size() == 1; }));
  const auto start = bench.inhibitor.starts()[0];
  EXPECT_EQ(start.pid, bench.keep_awake->child());
  EXPECT_EQ(start.args, KeepAwake::arguments());
  EXPECT_TRUE(InhibitStandIn::alive(start.pid));
  bench.wait_passes(5);
  EXPECT_EQ(bench.inhibitor.starts().size(), 1u) << "one child for the whole busy period";
  EXPECT_EQ(bench.keep_awake->child(), start.pid);
  EXPECT_EQ(bench.queue_finished(), 0u);
}

// However the last pending transfer ends, the end of all work is announced once, the machine
// may sleep again and the tray goes back to the idle text.
TEST(StatsLoopTest, TheLastWorkEndingAnyWayIsAnnouncedOnce) {
  enum class Ending { Completed, Failed, Paused, Cancelled };
  // Each ending runs on a fresh bench.
  for (Ending ending : {Ending::Completed, Ending::Failed, Ending::Paused, Ending::Cancelled}) {
    SCOPED_TRACE(static_cast<int>(ending));
    StatsBench bench;
    // Like the real workers: an upload hashes first; both report their speeds as they go.
    bench.workers->on_start = [](const WorkerJob& job) {
      std::lock_guard lock(job.task->mutex);
      const bool upload = job.task->task.direction == TransferDirection::Upload;
      job.task->task.status = upload ? TransferStatus::Hashing : TransferStatus::Running;
      // 1536 B/s shows as 1.5 KB/s, and 5242880 B/s (5 × 1024 × 1024) shows as 5.0 MB/s.
      job.task->task.speed_bps = upload ? 1536 : 5242880;
    };
    bench.add(make_task("up", TransferDirection::Upload, TransferStatus::Queued, 1000));
    bench.add(make_task("down", TransferDirection::Download, TransferStatus::Queued, 1001));
    bench.start();
    ASSERT_TRUE(bench.workers->wait_started(2));
    EXPECT_TRUE(bench.shows("Zephlane — ↑ 1.5 KB/s • ↓ 5.0 MB/s (2 đang chạy)"));
    ASSERT_TRUE(EngineBench::eventually([&] { return bench.keep_awake->child().has_value(); }));
    const pid_t child = *bench.keep_awake->child();

    // With the download done, its speed leaves the total and one task still runs.
    bench.workers->finish("down");
    EXPECT_TRUE(bench.shows("Zephlane — ↑ 1.5 KB/s • ↓ 0 B/s (1 đang chạy)"));
    bench.wait_passes(3);
    EXPECT_EQ(bench.queue_finished(), 0u) << "work is still pending";

    // Completed and failed endings come from the worker finishing the job; paused and cancelled
    // ones come from the engine stopping the live job.
    switch (ending) {
      case Ending::Completed:
        bench.workers->finish("up");
        break;
      case Ending::Failed:
        bench.workers->finish("up", JobEnd{false, AppError::http("connection reset")});
        break;
      case Ending::Paused:
        bench.stop_job("up", true);
        break;
      case Ending::Cancelled:
        bench.stop_job("up", false);
        break;
    }
    // After the last task ends there is one announcement, the idle tooltip, and the keep-awake
    // child gone with its process no longer alive. Five more idle passes add no second
    // announcement, and the tray never gets the same text twice in a row.
    ASSERT_TRUE(EngineBench::eventually([&] { return bench.queue_finished() == 1; }));
    EXPECT_TRUE(bench.shows(kTrayIdleTooltip));
    EXPECT_FALSE(bench.keep_awake->child());
    EXPECT_FALSE(InhibitStandIn::alive(child));
    bench.wait_passes(5);
    EXPECT_EQ(bench.queue_finished(), 1u) << "once per busy-to-idle change";
    bench.expect_no_repeated_tooltip();

    // The announcement carries the totals of the pass that found no work.
    const auto all = bench.events->events();
    // The first queue-finished event must directly follow a stats event with the same payload, and
    // its counts must be zero.
    auto finished =
        std::find_if(all.begin(), all.end(), [](const auto& e) { return e.first == kQueueFinishedEvent; });
    ASSERT_NE(finished, all.begin());
    EXPECT_EQ(std::prev(finished)->first, kTransferStatsEvent);
    EXPECT_EQ(std::prev(finished)->second, finished->second);
    EXPECT_EQ(finished->second["activeUploads"], 0);
    EXPECT_EQ(finished->second["queuedCount"], 0);
  }
}

// With passes three seconds apart, a job starts and ends between the first pass and the next. The
// next pass never sees it active, yet must still announce the end of work, and only once.
TEST(StatsLoopTest, WorkThatBeganAndEndedBetweenTwoPassesIsAnnounced) {
  StatsBench bench;
  // Long enough for the job to start and end between two passes on a loaded machine under TSan.
  bench.stats_period = 3000ms;
  bench.workers->finish_all_at_once(JobEnd{});
  bench.start();
  // The first pass runs as the loop starts, maybe before this thread looks.
  ASSERT_TRUE(EngineBench::eventually([&] { return bench.passes() == 1; }));
  // Enqueued after the first pass and ended long before the next one.
  bench.engine->insert_task(std::make_shared<SharedTask>(
      make_task("quick", TransferDirection::Download, TransferStatus::Queued, 1000)));
  // Notifying wake hands the new task to the scheduler without waiting for the job to be picked up
  // otherwise.
  bench.engine->wake.notify();
  ASSERT_TRUE(bench.workers->wait_started(1));
  ASSERT_TRUE(bench.workers->wait_idle());
  EXPECT_EQ(bench.passes(), 1u) << "the job was meant to fall between two passes";
  ASSERT_TRUE(EngineBench::eventually([&] { return bench.queue_finished() == 1; }, 10s));
  bench.wait_passes(1);
  EXPECT_EQ(bench.queue_finished(), 1u);
}

// keepAwake is followed while busy: off gives no child; on starts a child; off again ends that
// child; on again starts a new child with another pid. The queued task keeps the engine busy
// throughout, so no end of work is announced.
TEST(StatsLoopTest, KeepAwakeFollowsTheSettingWhileBusy) {
  AppSettings settings = default_settings();
  settings.keepAwake = false;
  StatsBench bench(settings);
  bench.add(make_task("q", TransferDirection::Upload, TransferStatus::Queued));
  bench.start();
  EXPECT_TRUE(bench.shows(kBusyIdleSpeeds));
  bench.wait_passes(3);
  EXPECT_FALSE(bench.keep_awake->child());

  settings.keepAwake = true;
  bench.engine->replace_settings(settings);
  ASSERT_TRUE(EngineBench::eventually([&] { return bench.keep_awake->child().has_value(); }));
  const pid_t first = *bench.keep_awake->child();

  settings.keepAwake = false;
  bench.engine->replace_settings(settings);
  ASSERT_TRUE(EngineBench::eventually([&] { return !bench.keep_awake->child(); }));
  EXPECT_FALSE(InhibitStandIn::alive(first));

  settings.keepAwake = true;
  bench.engine->replace_settings(settings);
  ASSERT_TRUE(EngineBench::eventually([&] { return bench.keep_awake->child().has_value(); }));
  EXPECT_NE(*bench.keep_awake->child(), first);
  EXPECT_EQ(bench.queue_finished(), 0u);
}

}  // namespace
}  // namespace zephlane
