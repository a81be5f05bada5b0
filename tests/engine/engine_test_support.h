// The transfer engine's test bench: a real SQLite file in a temp folder, an engine built by
// recover_transfers over it, a recording event sink, and recording workers that a test steers:
// each job blocks until the test lets it finish (with success, or an error), or until it is
// stopped, when it answers Paused or Cancelled as a real worker does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/transfer_engine.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace zephlane::testing {

// What a recorded job ends with once released.
struct JobEnd {
  bool success = true;
  std::optional<AppError> error;
};

class RecordingWorkers final : public TransferWorkers {
 public:
  void download_file(const WorkerJob& job) override { run(job); }
  void upload_file(const WorkerJob& job) override { run(job); }

  // Ids in the order their jobs started.
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  std::size_t peak_running() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  // Lets the job of `id` end (now, or as soon as it starts).
  void finish(const std::string& id, JobEnd end = {}) {
    {
      std::lock_guard lock(mutex_);
      ends_[id] = std::move(end);
    }
    cv_.notify_all();
  }
  // Jobs not told how to end finish at once with this (none: they wait).
  void finish_all_at_once(std::optional<JobEnd> end) {
    {
      std::lock_guard lock(mutex_);
      default_end_ = std::move(end);
    }
    cv_.notify_all();
  }
  // Runs inside the worker after it started, before it waits (e.g. to race a command).
  std::function<void(const WorkerJob&)> on_start;

  bool wait_started(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return started_.size() >= count; });
  }
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return running_ == 0; });
  }

 private:
  void run(const WorkerJob& job) {
    {
      std::lock_guard lock(mutex_);
      started_.push_back(job.task_id);
      peak_ = std::max(peak_, ++running_);
    }
    cv_.notify_all();
    auto leave = [&] {
      {
        std::lock_guard lock(mutex_);
        --running_;
      }
      cv_.notify_all();
    };
    if (on_start) {
      try {
        on_start(job);
      } catch (...) {
        leave();
        throw;
      }
    }
    std::optional<JobEnd> end;
    {
      std::unique_lock lock(mutex_);
      std::stop_callback wake(job.cancel, [this] { cv_.notify_all(); });
      cv_.wait(lock,
               [&] { return job.cancel.stop_requested() || ends_.contains(job.task_id) || default_end_; });
      if (!job.cancel.stop_requested())
        end = ends_.contains(job.task_id) ? ends_[job.task_id] : *default_end_;
      ends_.erase(job.task_id);
    }
    if (!end) {
      leave();
      throw job.pause_requested->load() ? AppError::paused() : AppError::cancelled();
    }
    if (end->success) {
      std::lock_guard task_lock(job.task->mutex);
      job.task->task.status = TransferStatus::Completed;
      upsert_transfer(*job.db, job.task->task);
      emit_transfer_update(*job.events, job.task->task);
    }
    leave();
    if (!end->success) throw *end->error;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::vector<std::string> started_;
  std::map<std::string, JobEnd> ends_;
  std::optional<JobEnd> default_end_;
  std::size_t running_ = 0;
  std::size_t peak_ = 0;
};

inline TransferTask make_task(const std::string& id, TransferDirection direction, TransferStatus status,
                              std::int64_t created_at = 1000) {
  TransferTask t;
  t.id = id;
  t.direction = direction;
  t.status = status;
  t.file_name = id + ".bin";
  t.local_path = "/tmp/zephlane-test/" + id + ".bin";
  t.created_at = created_at;
  t.updated_at = created_at;
  return t;
}

struct EngineBench {
  explicit EngineBench(AppSettings s = default_settings()) : settings(s) {
    db = Database::open(dir.path() / "zephlane.sqlite3");
  }
  // Jobs still waiting end, so no job outlives the bench's folder.
  ~EngineBench() {
    if (workers) {
      workers->finish_all_at_once(JobEnd{});
      workers->wait_idle();
    }
    engine.reset();
  }

  // Builds the engine over what is stored now (a restart when called again).
  TransferEngine& start(bool loops = false) {
    engine.reset();
    engine = recover_transfers(db, {}, settings, clock,
                               EngineParts{.events = events,
                                           .workers = workers,
                                           .scheduler_period = std::chrono::milliseconds(100),
                                           .stats_period = std::chrono::milliseconds(50)});
    if (loops) engine->start_loops();
    return *engine;
  }

  // A task in the map and its row.
  std::shared_ptr<SharedTask> add(const TransferTask& task) {
    auto cell = std::make_shared<SharedTask>(task);
    upsert_transfer(*db, task);
    engine->insert_task(cell);
    return cell;
  }
  TransferStatus status_of(const std::string& id) {
    auto cell = engine->find_task(id);
    std::lock_guard lock(cell->mutex);
    return cell->task.status;
  }
  std::optional<std::string> stored_status(const std::string& id) {
    return db->with_lock([&](sqlite3* conn) -> std::optional<std::string> {
      Statement s(conn, "SELECT status FROM transfers WHERE id = ?1");
      s.bind(1, std::string_view(id));
      if (!s.step()) return std::nullopt;
      return s.text(0);
    });
  }
  // The "transfer:update" payloads so far.
  std::vector<Json> updates() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : events->events()) {
      if (name == kTransferUpdateEvent) out.push_back(payload);
    }
    return out;
  }
  // Waits (real time) until `predicate` holds.
  static bool eventually(const std::function<bool()>& predicate,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (predicate()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return predicate();
  }

  TempDir dir;
  AppSettings settings;
  std::shared_ptr<Database> db;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<RecordingWorkers> workers = std::make_shared<RecordingWorkers>();
  std::shared_ptr<TransferEngine> engine;
};

}  // namespace zephlane::testing
