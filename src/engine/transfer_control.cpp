#include "engine/transfer_control.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "engine/transfer_engine.h"

namespace zephlane {
namespace {

void delete_partial_file(const TransferTask& task) {
  std::error_code ignored;  // a missing file is as good as a deleted one
  std::filesystem::remove(partial_path_of(task), ignored);
}

}  // namespace

std::string partial_path_of(const TransferTask& task) {
  return task.local_path + kPartialSuffix;
}

// The map's read lock stays held while the task is handled, so a remove cannot take the task
// out between the lookup and the row write (which would insert its row again).
void pause_transfer(TransferEngine& engine, const std::string& id) {
  std::shared_lock map_lock(engine.tasks_mutex());
  auto it = engine.tasks_unlocked().find(id);
  if (it == engine.tasks_unlocked().end()) return;
  SharedTask& cell = *it->second;
  std::lock_guard task_lock(cell.mutex);
  if (engine.stop_live_job(id, true)) return;  // the job writes "paused" once its worker stops
  if (cell.task.status != TransferStatus::Queued) return;
  cell.task.status = TransferStatus::Paused;
  cell.task.updated_at = engine_now_ms(engine);
  upsert_transfer(*engine.db, cell.task);
  emit_transfer_update(*engine.parts.events, cell.task);
}

void resume_transfer(TransferEngine& engine, const std::string& id) {
  {
    std::shared_lock map_lock(engine.tasks_mutex());
    auto it = engine.tasks_unlocked().find(id);
    if (it != engine.tasks_unlocked().end()) {
      SharedTask& cell = *it->second;
      std::lock_guard task_lock(cell.mutex);
      const TransferStatus status = cell.task.status;
      if (status == TransferStatus::Paused || status == TransferStatus::Failed ||
          status == TransferStatus::Cancelled) {
        cell.task.status = TransferStatus::Queued;
        cell.task.error_message.reset();
        cell.task.updated_at = engine_now_ms(engine);
        upsert_transfer(*engine.db, cell.task);  // on failure: no wake, the next pass finds it anyway
        emit_transfer_update(*engine.parts.events, cell.task);
      }
    }
  }
  engine.wake.notify();
}

void cancel_transfer(TransferEngine& engine, const std::string& id) {
  std::shared_lock map_lock(engine.tasks_mutex());
  auto it = engine.tasks_unlocked().find(id);
  if (it == engine.tasks_unlocked().end()) return;
  SharedTask& cell = *it->second;
  std::lock_guard task_lock(cell.mutex);
  if (engine.stop_live_job(id, false)) return;  // the job writes "cancelled" and deletes the partial file
  TransferTask& task = cell.task;
  if (task.status == TransferStatus::Completed || task.status == TransferStatus::Skipped) return;
  task.status = TransferStatus::Cancelled;
  task.speed_bps = 0;
  task.updated_at = engine_now_ms(engine);
  if (task.direction == TransferDirection::Download) delete_partial_file(task);
  upsert_transfer(*engine.db, task);
  emit_transfer_update(*engine.parts.events, task);
}

void remove_transfer(TransferEngine& engine, const std::string& id) {
  {
    std::unique_lock map_lock(engine.tasks_mutex());
    auto& tasks = engine.tasks_unlocked();
    auto it = tasks.find(id);
    if (it != tasks.end()) {
      const std::shared_ptr<SharedTask> cell = std::move(it->second);
      tasks.erase(it);
      std::lock_guard task_lock(cell->mutex);
      engine.stop_live_job(id, false);
      cell->removed = true;
      const TransferTask& task = cell->task;
      if (task.direction == TransferDirection::Download && task.status != TransferStatus::Completed) {
        delete_partial_file(task);
      }
    }
  }
  engine.db->with_lock([&](sqlite3* conn) {
    Statement remove(conn, "DELETE FROM transfers WHERE id = ?1");
    remove.bind(1, std::string_view(id));
    remove.run();
  });
}

}  // namespace zephlane
