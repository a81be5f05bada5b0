/*
 * Gives transfer workers one way to change their task: announce_task and commit_task both apply
 * the caller's change under the task's mutex, and commit_task also writes the row before
 * announcing. Both skip the side effects for a task that was removed meanwhile. stop_error picks
 * Paused or Cancelled for a stopped job, and fill_placeholders builds message texts.
 */
#include "engine/worker_task.h"

namespace zephlane {

AppError stop_error(const WorkerJob& job) {
  // Paused only when a pause flag exists and is set; a null flag or an unset one gives Cancelled.
  return job.pause_requested && job.pause_requested->load() ? AppError::paused() : AppError::cancelled();
}

void announce_task(const WorkerJob& job, const std::function<void(TransferTask&)>& change) {
  std::lock_guard lock(job.task->mutex);
  change(job.task->task);
  // The change is still applied to a removed task; only the announcement is skipped.
  if (!job.task->removed) emit_transfer_update(*job.events, job.task->task);
}

void commit_task(const WorkerJob& job, const std::function<void(TransferTask&)>& change) {
  std::lock_guard lock(job.task->mutex);
  change(job.task->task);
  // Returning before the row write keeps a removed task's row from being written back.
  if (job.task->removed) return;
  upsert_transfer(*job.db, job.task->task);
  emit_transfer_update(*job.events, job.task->task);
}

std::int64_t worker_now_ms(const WorkerJob& job) {
  return job.drive->clock().wall_ms();
}

std::string fill_placeholders(std::string format, std::initializer_list<std::string> values) {
  std::size_t from = 0;
  for (const std::string& value : values) {
    const std::size_t slot = format.find("{}", from);
    if (slot == std::string::npos) break;
    format.replace(slot, 2, value);
    // Searching on from after the inserted value keeps a "{}" inside a value from being filled:
    // "{} of {}" with {"a{}", "b"} gives "a{} of b". Extra values are ignored and extra slots stay
    // as "{}".
    from = slot + value.size();
  }
  return format;
}

}  // namespace zephlane
