#include "engine/bulk_control.h"

#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/transfer_control.h"
#include "engine/transfer_engine.h"

namespace zephlane {
namespace {

// What one bulk operation changed, in the order of change.
struct Changes {
  std::int64_t now = 0;  // read once, after the snapshot; every changed task gets it
  std::vector<std::string> ids;
  std::vector<TransferTask> copies;  // only as many as can ever be announced
  std::vector<std::string> partial_paths;

  void add(const TransferTask& task) {
    ids.push_back(task.id);
    if (copies.size() < kMaxBulkEvents) copies.push_back(task);
  }
  void announce(TransferEngine& engine) const {
    if (ids.size() > kMaxBulkEvents) return;
    for (const auto& task : copies) emit_transfer_update(*engine.parts.events, task);
  }
};

constexpr const char* kUpdateStatus = "UPDATE transfers SET status = ?1, updated_at = ?2 WHERE id = ?3";
constexpr const char* kUpdateStatusClearError =
    "UPDATE transfers SET status = ?1, error_message = NULL, updated_at = ?2 WHERE id = ?3";

// What a bulk operation does to a task whose job is live.
enum class LiveJobs { Pause, Cancel, DecideByStatus };

// Each task is handled under its own mutex, looking for its live job there first (the job
// registers and unregisters under that mutex), so a job starting or ending meanwhile still gets
// the request. `change` answers whether it changed the task.
template <typename Change>
Changes change_each(TransferEngine& engine, LiveJobs live, Change&& change) {
  const std::vector<TaskEntry> entries = engine.snapshot();
  Changes changes;
  changes.now = engine_now_ms(engine);
  for (const auto& [id, cell] : entries) {
    std::lock_guard task_lock(cell->mutex);
    if (live != LiveJobs::DecideByStatus && engine.stop_live_job(id, live == LiveJobs::Pause)) continue;
    if (change(cell->task, changes)) changes.add(cell->task);
  }
  return changes;
}

}  // namespace

std::uint64_t update_status_batch(Database& db, const std::vector<std::string>& ids, TransferStatus status,
                                  bool clear_error, std::int64_t now) {
  if (ids.empty()) return 0;
  return db.with_lock([&](sqlite3* conn) -> std::uint64_t {
    exec_sql(conn, "BEGIN DEFERRED");
    try {
      std::uint64_t count = 0;
      {
        Statement update(conn, clear_error ? kUpdateStatusClearError : kUpdateStatus);
        for (const auto& id : ids) {
          update.reset().bind(1, status_text(status)).bind(2, now).bind(3, std::string_view(id)).run();
          count += static_cast<std::uint64_t>(sqlite3_changes(conn));
        }
      }
      exec_sql(conn, "COMMIT");
      return count;
    } catch (...) {
      if (!sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  });
}

void pause_all_tasks(TransferEngine& engine) {
  const Changes changes = change_each(engine, LiveJobs::Pause, [](TransferTask& task, Changes& batch) {
    if (task.status != TransferStatus::Queued) return false;
    task.status = TransferStatus::Paused;
    task.updated_at = batch.now;
    return true;
  });
  if (changes.ids.empty()) return;
  run_background(
      [&] { update_status_batch(*engine.db, changes.ids, TransferStatus::Paused, false, changes.now); });
  changes.announce(engine);
}

void requeue_with_status(TransferEngine& engine, TransferStatus from) {
  // Decided by status alone: a live task is never paused, failed or cancelled.
  const Changes changes =
      change_each(engine, LiveJobs::DecideByStatus, [from](TransferTask& task, Changes& batch) {
        if (task.status != from) return false;
        task.status = TransferStatus::Queued;
        task.error_message.reset();
        task.updated_at = batch.now;
        return true;
      });
  if (changes.ids.empty()) return;
  run_background(
      [&] { update_status_batch(*engine.db, changes.ids, TransferStatus::Queued, true, changes.now); });
  changes.announce(engine);
  engine.wake.notify();
}

void cancel_all(TransferEngine& engine) {
  const Changes changes = change_each(engine, LiveJobs::Cancel, [](TransferTask& task, Changes& batch) {
    if (is_finished(task.status)) return false;
    task.status = TransferStatus::Cancelled;
    task.speed_bps = 0;
    task.updated_at = batch.now;
    if (task.direction == TransferDirection::Download) batch.partial_paths.push_back(partial_path_of(task));
    return true;
  });
  if (changes.ids.empty()) return;
  run_background([&] {
    for (const auto& path : changes.partial_paths) {
      std::error_code ignored;  // a missing file is as good as a deleted one
      std::filesystem::remove(path, ignored);
    }
    update_status_batch(*engine.db, changes.ids, TransferStatus::Cancelled, false, changes.now);
  });
  changes.announce(engine);
}

namespace {

template <typename Fn>
void detached(std::shared_ptr<TransferEngine> engine, Fn fn) {
  std::thread([engine = std::move(engine), fn] {
    try {
      fn(*engine);
    } catch (...) {
      // The tray shows no result; the page sees the statuses when it next reads the list.
    }
  }).detach();
}

}  // namespace

void pause_all_in_background(std::shared_ptr<TransferEngine> engine) {
  if (engine) detached(std::move(engine), [](TransferEngine& e) { pause_all_tasks(e); });
}

void resume_all_in_background(std::shared_ptr<TransferEngine> engine) {
  if (engine)
    detached(std::move(engine), [](TransferEngine& e) { requeue_with_status(e, TransferStatus::Paused); });
}

}  // namespace zephlane
