/*
 * Runs one started transfer to its end. spawn_job moves the engine pointer, permit and task cell
 * onto a detached thread that calls run_job. run_job registers a stop handle and hands a WorkerJob
 * to the download or upload worker through run_worker, which turns every throw into an Outcome.
 * finish_task then records a failed, paused or cancelled end. Locks are taken in one order: the
 * task mutex first, then running_mutex.
 */
#include "engine/job_runner.h"

#include <filesystem>
#include <optional>
#include <thread>

#include "engine/transfer_engine.h"

namespace zephlane {
namespace {

struct Outcome {
  bool success = false;
  TransferStatus status = TransferStatus::Failed;
  std::string error_text;
};

// Paused and Cancelled errors give those statuses with no text. Any other throw, including the
// missing-worker error raised here, gives Failed with the error's own text.
Outcome run_worker(TransferEngine& engine, const WorkerJob& job, TransferDirection direction) {
  try {
    if (!engine.parts.workers) throw AppError::invalid_input(kNoWorkerText);
    if (direction == TransferDirection::Download) {
      engine.parts.workers->download_file(job);
    } else {
      engine.parts.workers->upload_file(job);
    }
    return {.success = true};
  } catch (const AppError& e) {
    if (e.kind() == AppErrorKind::Paused) return {.status = TransferStatus::Paused};
    if (e.kind() == AppErrorKind::Cancelled) return {.status = TransferStatus::Cancelled};
    return {.status = TransferStatus::Failed, .error_text = e.display()};
  } catch (const std::exception& e) {
    // A fault in a worker ends its task, not the process.
    return {.status = TransferStatus::Failed, .error_text = e.what()};
  } catch (...) {
    return {.status = TransferStatus::Failed, .error_text = "unknown error"};
  }
}

// Called with the cell's mutex held. A successful worker never comes here, so its task is left as
// the worker left it.
void finish_task(TransferEngine& engine, SharedTask& cell, const Outcome& outcome,
                 const RunningHandle& handle) {
  TransferStatus status = outcome.status;
  // A pause or cancel that reached the job while its worker was already ending still counts.
  if (handle.cancel.stop_requested()) {
    // The pause flag picks the status, whatever the worker returned: set means Paused, clear means
    // Cancelled.
    status = handle.pause_requested->load() ? TransferStatus::Paused : TransferStatus::Cancelled;
  }
  TransferTask& task = cell.task;
  task.status = status;
  task.speed_bps = 0;
  task.eta_seconds.reset();
  task.updated_at = engine_now_ms(engine);
  if (status == TransferStatus::Failed) task.error_message = outcome.error_text;
  // Only a cancelled download has its partial file removed here. A paused one is not touched, and
  // a failed remove is ignored.
  if (status == TransferStatus::Cancelled && task.direction == TransferDirection::Download) {
    std::error_code ignored;
    std::filesystem::remove(task.local_path + kPartialSuffix, ignored);
  }
  if (cell.removed) return;  // a removed task stays removed: no row written back
  try {
    upsert_transfer(*engine.db, task);
  } catch (const AppError&) {
    // The in-memory task is authoritative; its next change writes the row again.
  }
  // The page still gets the update when the row write failed.
  emit_transfer_update(*engine.parts.events, task);
}

}  // namespace

// The detached thread holds its own reference to the engine for the whole job.
void spawn_job(std::shared_ptr<TransferEngine> engine, std::string id, Semaphore::Permit permit,
               std::shared_ptr<SharedTask> task, TransferDirection direction) {
  std::thread([engine = std::move(engine), id = std::move(id), permit = std::move(permit),
               task = std::move(task), direction]() mutable {
    run_job(engine, id, std::move(permit), task, direction);
  }).detach();
}

void run_job(const std::shared_ptr<TransferEngine>& engine_ptr, const std::string& id,
             Semaphore::Permit permit, const std::shared_ptr<SharedTask>& cell, TransferDirection direction) {
  TransferEngine& engine = *engine_ptr;
  RunningHandle handle;
  bool startable = false;
  {
    // Checking Queued and registering the handle under one task lock leaves no gap for another
    // status change in between.
    std::lock_guard task_lock(cell->mutex);
    startable = cell->task.status == TransferStatus::Queued && !cell->removed;
    if (startable) {
      std::lock_guard running_lock(engine.running_mutex);
      engine.running_handles.insert_or_assign(id, handle);
    }
  }
  if (startable) {
    // Each job gets its own copy of the Drive client and a snapshot of the settings taken now.
    WorkerJob job{
        .task_id = id,
        .drive = engine.parts.drive ? std::make_shared<drive::DriveClient>(*engine.parts.drive) : nullptr,
        .settings = engine.settings(),
        .db = engine.db,
        .throttle = &engine.throttle,
        .events = engine.parts.events,
        .cancel = handle.cancel.get_token(),
        .pause_requested = handle.pause_requested,
        .task = cell};
    const Outcome outcome = run_worker(engine, job, direction);
    std::lock_guard task_lock(cell->mutex);
    if (!outcome.success) finish_task(engine, *cell, outcome, handle);
    std::lock_guard running_lock(engine.running_mutex);
    auto it = engine.running_handles.find(id);
    // The entry is erased only if its pause flag is this job's own, so a handle registered
    // meanwhile under the same id stays.
    if (it != engine.running_handles.end() && it->second.pause_requested == handle.pause_requested) {
      engine.running_handles.erase(it);
    }
    engine.jobs_ended.fetch_add(1);
  }
  {
    std::lock_guard spawned_lock(engine.spawned_mutex);
    engine.spawned.erase(id);
  }
  // The wake comes after the id has left spawned, so the pass it triggers no longer sees this id
  // as taken.
  engine.wake.notify();
  // The permit goes back to its semaphore only now, after the wake.
  { Semaphore::Permit release = std::move(permit); }
}

}  // namespace zephlane
