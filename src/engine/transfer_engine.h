// TransferEngine: the one object that holds the transfer state of the running app: the tasks
// (each behind its own mutex), the live jobs' stop handles, the ids the scheduler has started,
// the settings in force, the shared bandwidth throttle, the two replaceable concurrency limits,
// the scheduler's wake signal, the database handle, the engine's Drive client and the workers
// that move the bytes. Shared by AppState; built at start-up by recover_transfers, after which
// start_loops runs the scheduler and the statistics loop until the engine goes.
//
// Lock order: running_handles alone (never held while taking another lock), then the task map,
// then one task's mutex (the scheduler takes task mutexes while holding `spawned`; a job takes
// `spawned` or `running_handles` while holding its own task's mutex only for a task already in
// `spawned`), then the database lock innermost.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/database.h"
#include "core/event_sink.h"
#include "core/settings.h"
#include "core/tray_port.h"
#include "drive/drive_client.h"
#include "engine/semaphore.h"
#include "engine/throttle.h"
#include "engine/transfer_task.h"
#include "core/wake_signal.h"
#include "http/client_pool.h"

namespace zephlane {

class KeepAwake;

// What a worker gets for one job. It sets "running" (an upload "hashing" first) itself, keeps the
// task's progress fields current, and on success leaves the task completed or skipped with its
// row written and announced. It checks `cancel` and, once stopped, throws AppError Paused when
// *pause_requested is true, else Cancelled; any other failure throws its AppError.
struct WorkerJob {
  std::string task_id;
  std::shared_ptr<drive::DriveClient> drive;  // the worker's own copy
  AppSettings settings;                       // as they were when the job started
  std::shared_ptr<Database> db;
  Throttle* throttle;
  std::shared_ptr<EventSink> events;
  std::stop_token cancel;
  std::shared_ptr<std::atomic<bool>> pause_requested;
  std::shared_ptr<SharedTask> task;
};

class TransferWorkers {
 public:
  virtual ~TransferWorkers() = default;
  virtual void download_file(const WorkerJob& job) = 0;
  virtual void upload_file(const WorkerJob& job) = 0;
};

// The stop handle of a live job: set pause_requested (true: pause, false: cancel or remove),
// then request the stop.
struct RunningHandle {
  std::stop_source cancel;
  std::shared_ptr<std::atomic<bool>> pause_requested = std::make_shared<std::atomic<bool>>(false);
};

struct EngineParts {
  std::shared_ptr<drive::DriveClient> drive;  // none in tests that start no worker
  std::shared_ptr<EventSink> events = std::make_shared<NullEventSink>();
  std::shared_ptr<TransferWorkers> workers;  // none: a started task fails, never pretends to succeed
  std::shared_ptr<TrayPort> tray;            // none: no tooltip
  std::shared_ptr<KeepAwake> keep_awake;     // none: keep-awake off
  std::chrono::milliseconds scheduler_period{600};
  std::chrono::milliseconds stats_period{300};
};

using TaskEntry = std::pair<std::string, std::shared_ptr<SharedTask>>;

class TransferEngine : public std::enable_shared_from_this<TransferEngine> {
 public:
  TransferEngine(std::shared_ptr<Database> db, http::HttpClientPool pool, const AppSettings& settings,
                 std::shared_ptr<Clock> clock, EngineParts parts = {});
  ~TransferEngine();  // stops the loops
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  AppSettings settings() const;
  // Without waiting: none while a writer holds the settings (the window-close hook must not block).
  std::optional<AppSettings> try_settings() const;
  void replace_settings(const AppSettings& settings);

  // The task map.
  std::shared_ptr<SharedTask> find_task(const std::string& id) const;
  std::vector<TaskEntry> snapshot() const;
  void insert_task(const std::shared_ptr<SharedTask>& cell);
  std::shared_mutex& tasks_mutex() const { return tasks_mutex_; }
  std::unordered_map<std::string, std::shared_ptr<SharedTask>>& tasks_unlocked() { return tasks_; }

  // Call while holding the task's mutex. Stops the task's live job (the job then writes paused or
  // cancelled); false when it has none, and the caller changes the status itself.
  bool stop_live_job(const std::string& id, bool pause);
  bool has_live_job(const std::string& id) const;
  bool is_spawned(const std::string& id) const;
  // Whether any job is live, and jobs_ended, read together: a job whose task already holds its
  // final state is live until its end is counted.
  std::pair<bool, std::uint64_t> live_jobs_and_ended() const;

  // Starts the scheduler and the statistics loop; the destructor stops them.
  void start_loops();

  const std::shared_ptr<Database> db;
  const http::HttpClientPool pool;
  const std::shared_ptr<Clock> clock;
  const EngineParts parts;
  Throttle throttle;
  LimitSlot upload_limit;
  LimitSlot download_limit;
  WakeSignal wake;
  // Settings saves run one at a time, so the stored row and what is in force never disagree.
  std::mutex settings_save_mutex;

  // Ids the scheduler started whose job has not ended.
  mutable std::mutex spawned_mutex;
  std::unordered_set<std::string> spawned;
  // Live jobs' stop handles; never held while taking another lock.
  mutable std::mutex running_mutex;
  std::unordered_map<std::string, RunningHandle> running_handles;
  // Jobs that ran and ended, counted once their task holds its final state, under running_mutex
  // as their handle goes: the statistics loop learns of work that began and ended between two of
  // its passes.
  std::atomic<std::uint64_t> jobs_ended{0};

 private:
  mutable std::shared_mutex settings_mutex_;
  AppSettings settings_;
  mutable std::shared_mutex tasks_mutex_;
  std::unordered_map<std::string, std::shared_ptr<SharedTask>> tasks_;
  std::jthread scheduler_;
  std::jthread stats_;
};

// Start-up: rows left queued, hashing or running become paused; every row is loaded (newest
// first), downloads with their chunk tables. Throws AppError (Database, or the lock's error).
std::shared_ptr<TransferEngine> recover_transfers(std::shared_ptr<Database> db, http::HttpClientPool pool,
                                                  const AppSettings& settings, std::shared_ptr<Clock> clock,
                                                  EngineParts parts = {});

// Milliseconds since the Unix epoch on the engine's clock.
std::int64_t engine_now_ms(const TransferEngine& engine);

}  // namespace zephlane
