// The job runner: the life of one started transfer. It checks the task is still queued and
// registers its stop handle (both under the task's mutex, so a pause or cancel arriving then is
// never lost), hands the task to the download or upload worker, turns the worker's outcome into
// the task's final status, and then unregisters, leaves `spawned`, wakes the scheduler and gives
// its permit back. A worker that throws anything ends its task failed, never the process.
#pragma once

#include <memory>
#include <string>

#include "engine/semaphore.h"
#include "engine/transfer_task.h"

namespace zephlane {

class TransferEngine;

// Runs the job on a thread of its own.
void spawn_job(std::shared_ptr<TransferEngine> engine, std::string id, Semaphore::Permit permit,
               std::shared_ptr<SharedTask> task, TransferDirection direction);

// The job itself, on the calling thread.
void run_job(const std::shared_ptr<TransferEngine>& engine, const std::string& id, Semaphore::Permit permit,
             const std::shared_ptr<SharedTask>& task, TransferDirection direction);

// The text a failed task shows for a worker's failure.
inline constexpr const char* kNoWorkerText = "Chưa hỗ trợ loại truyền tải này.";

}  // namespace zephlane
