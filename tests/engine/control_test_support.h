// What the transfer control tests share on top of the engine bench: tasks whose local and
// partial files lie in the bench's folder, a task's stored row and chunk rows, SQLite triggers
// that make row writes fail the way a locked or read-only database does, and recording workers
// with a hook that runs once the worker has ended but before its job writes the outcome.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/scheduler.h"

namespace zephlane::testing {

inline constexpr std::int64_t kBefore = 1000;  // createdAt and updatedAt of every task made here
inline constexpr const char* kOldError = "Lỗi mạng HTTP: connection reset";
inline constexpr const char* kRefusedText = "Lỗi cơ sở dữ liệu SQLite: refused";

inline void write_file(const std::filesystem::path& path) {
  std::ofstream(path) << "bytes";
}

// A task with progress, a session, an error text and a speed; its local file exists, and so
// does its partial file (even for an upload, to show that nothing deletes it there).
inline TransferTask task_with_files(EngineBench& bench, const std::string& id, TransferDirection direction,
                                    TransferStatus status, std::int64_t created_at = kBefore) {
  TransferTask t = make_task(id, direction, status, created_at);
  t.updated_at = kBefore;
  t.local_path = (bench.dir.path() / (id + ".bin")).string();
  t.transferred_bytes = 4096;
  t.speed_bps = 512;
  t.eta_seconds = 9;
  t.resumable_uri = "https://upload.example/session/" + id;
  t.error_message = kOldError;
  write_file(t.local_path);
  write_file(t.local_path + kPartialSuffix);
  return t;
}

// Adds the task to the map and its row; a download also gets four chunk rows.
inline std::shared_ptr<SharedTask> add_with_files(EngineBench& bench, const std::string& id,
                                                  TransferDirection direction, TransferStatus status,
                                                  std::int64_t created_at = kBefore) {
  auto cell = bench.add(task_with_files(bench, id, direction, status, created_at));
  if (direction == TransferDirection::Download) {
    save_chunk_plan(*bench.db, id, plan_download_chunks(8 * 1'048'576, 4));
  }
  return cell;
}

inline TransferTask task_copy(const std::shared_ptr<SharedTask>& cell) {
  std::lock_guard lock(cell->mutex);
  return cell->task;
}

inline bool partial_exists(const TransferTask& task) {
  return std::filesystem::exists(task.local_path + kPartialSuffix);
}

struct StoredRow {
  std::string status;
  std::optional<std::string> error_message;
  std::int64_t updated_at = 0;
  std::int64_t transferred_bytes = 0;
  std::optional<std::string> resumable_uri;
};

inline std::optional<StoredRow> stored_row(Database& db, const std::string& id) {
  return db.with_lock([&](sqlite3* conn) -> std::optional<StoredRow> {
    Statement s(conn,
                "SELECT status, error_message, updated_at, transferred_bytes, resumable_uri FROM transfers "
                "WHERE id = ?1");
    s.bind(1, std::string_view(id));
    if (!s.step()) return std::nullopt;
    return StoredRow{s.text(0), s.optional_text(1), s.integer(2), s.integer(3), s.optional_text(4)};
  });
}

inline std::int64_t chunk_rows(Database& db, const std::string& id) {
  return db.with_lock([&](sqlite3* conn) {
    Statement s(conn, "SELECT COUNT(*) FROM download_chunks WHERE task_id = ?1");
    s.bind(1, std::string_view(id));
    s.step();
    return s.integer(0);
  });
}

// Every write of the row of `id` (insert, upsert, update) fails with "refused".
inline void refuse_row_writes(Database& db, const std::string& id) {
  db.with_lock([&](sqlite3* conn) {
    const std::string name = "refuse_" + std::to_string(std::hash<std::string>{}(id));
    exec_sql(conn, ("CREATE TRIGGER " + name + "_update BEFORE UPDATE ON transfers WHEN OLD.id = '" + id +
                    "' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                       .c_str());
    exec_sql(conn, ("CREATE TRIGGER " + name + "_insert BEFORE INSERT ON transfers WHEN NEW.id = '" + id +
                    "' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                       .c_str());
  });
}

inline void refuse_row_deletes(Database& db) {
  db.with_lock([](sqlite3* conn) {
    exec_sql(
        conn,
        "CREATE TRIGGER refuse_delete BEFORE DELETE ON transfers BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
}

// A holder that fails abnormally poisons the database lock for good.
inline void poison(Database& db) {
  try {
    db.with_lock([](sqlite3*) -> int { throw std::runtime_error("fault while holding the lock"); });
  } catch (const std::runtime_error&) {
  }
}

// The "transfer:update" payloads of one task, in order.
inline std::vector<Json> updates_of(const EngineBench& bench, const std::string& id) {
  std::vector<Json> out;
  for (const auto& payload : bench.updates()) {
    if (payload["id"] == id) out.push_back(payload);
  }
  return out;
}

// Recording workers whose `on_end` runs inside the worker call after the recording worker has
// returned or thrown: the job holds its outcome but has not written it.
class EndHookWorkers final : public TransferWorkers {
 public:
  explicit EndHookWorkers(std::shared_ptr<RecordingWorkers> inner) : inner_(std::move(inner)) {}
  void download_file(const WorkerJob& job) override {
    run(job, [&] { inner_->download_file(job); });
  }
  void upload_file(const WorkerJob& job) override {
    run(job, [&] { inner_->upload_file(job); });
  }
  std::function<void(const WorkerJob&)> on_end;

 private:
  template <typename Fn>
  void run(const WorkerJob& job, Fn&& work) {
    try {
      work();
    } catch (...) {
      if (on_end) on_end(job);
      throw;
    }
    if (on_end) on_end(job);
  }
  std::shared_ptr<RecordingWorkers> inner_;
};

// The bench's manual clock, counting reads of the wall clock. A bulk command reads it once, right
// after copying the task map, so a test can tell when the command is past its copy.
class CountingClock final : public Clock {
 public:
  explicit CountingClock(std::shared_ptr<ManualClock> inner) : inner_(std::move(inner)) {}
  Instant now() const override { return inner_->now(); }
  std::int64_t wall_ms() const override {
    ++wall_reads;
    return inner_->wall_ms();
  }
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) override {
    return inner_->sleep_for(duration, stop);
  }
  mutable std::atomic<int> wall_reads{0};

 private:
  std::shared_ptr<ManualClock> inner_;
};

// The bench's engine with other workers or another clock; no loops run, so a test starts jobs
// with a scheduler pass of its own and can see the scheduler's pending wake-up.
inline TransferEngine& start_with(EngineBench& bench, std::shared_ptr<TransferWorkers> workers,
                                  std::shared_ptr<Clock> clock = nullptr) {
  bench.engine.reset();
  bench.engine = recover_transfers(bench.db, {}, bench.settings, clock ? clock : bench.clock,
                                   EngineParts{.events = bench.events, .workers = std::move(workers)});
  return *bench.engine;
}

// Waits until the task's job has ended (its id left `spawned`).
inline bool job_ended(EngineBench& bench, const std::string& id) {
  return EngineBench::eventually([&] { return !bench.engine->is_spawned(id); });
}

}  // namespace zephlane::testing
