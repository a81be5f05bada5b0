// Single-transfer control: the page's pause, resume, cancel and remove of one task by id.
// A task with a live job is stopped through the job's stop handle and the job writes its final
// status; any other task is changed here, its row written and the change announced. Each
// command takes the task's mutex before it looks for a live job; the job registers and
// unregisters its handle under that same mutex, so a request that arrives while a job starts or
// ends is never lost. An id that names no task is no error.
//
//   pause_transfer(engine, id);   // throws AppError only when the task's row cannot be written
//   remove_transfer(engine, id);  // throws AppError when the row cannot be deleted
#pragma once

#include <string>

#include "engine/transfer_task.h"

namespace zephlane {

class TransferEngine;

// A live job is paused through its handle; a queued task becomes paused; anything else stays.
void pause_transfer(TransferEngine& engine, const std::string& id);
// A paused, failed or cancelled task is queued again (error text cleared); the scheduler is
// woken whether or not anything changed, unless the row write fails.
void resume_transfer(TransferEngine& engine, const std::string& id);
// A live job is cancelled through its handle; any task but a completed or skipped one becomes
// cancelled (again, if it was), and a download's partial file is deleted.
void cancel_transfer(TransferEngine& engine, const std::string& id);
// Stops a live job, takes the task out of the map (marked removed, so its job never writes it
// back), deletes a download's partial file unless it completed, then deletes the row and with
// it the chunk rows. The row is deleted even for an id the map does not have.
void remove_transfer(TransferEngine& engine, const std::string& id);

// Where a download keeps its bytes until they are verified and renamed into place.
std::string partial_path_of(const TransferTask& task);

}  // namespace zephlane
