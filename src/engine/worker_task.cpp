#include "engine/worker_task.h"

namespace zephlane {

AppError stop_error(const WorkerJob& job) {
  return job.pause_requested && job.pause_requested->load() ? AppError::paused() : AppError::cancelled();
}

void announce_task(const WorkerJob& job, const std::function<void(TransferTask&)>& change) {
  std::lock_guard lock(job.task->mutex);
  change(job.task->task);
  if (!job.task->removed) emit_transfer_update(*job.events, job.task->task);
}

void commit_task(const WorkerJob& job, const std::function<void(TransferTask&)>& change) {
  std::lock_guard lock(job.task->mutex);
  change(job.task->task);
  if (job.task->removed) return;
  upsert_transfer(*job.db, job.task->task);
  emit_transfer_update(*job.events, job.task->task);
}

}  // namespace zephlane
