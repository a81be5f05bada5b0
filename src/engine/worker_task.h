// How the transfer workers change their task: under its mutex, then its row (never for a task
// removed meanwhile, which stays removed), then the announcement; and the error that ends a
// worker whose task was stopped.
//
//   commit_task(job, [&](TransferTask& t) { t.status = TransferStatus::Completed; });
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "engine/transfer_engine.h"

namespace zephlane {

// The Paused or Cancelled error of a stopped job.
AppError stop_error(const WorkerJob& job);

// Changes the task, writes its row and announces it. Throws the row write's error.
void commit_task(const WorkerJob& job, const std::function<void(TransferTask&)>& change);
// Changes the task and announces it, without writing the row.
void announce_task(const WorkerJob& job, const std::function<void(TransferTask&)>& change);

// Wall-clock milliseconds of the job's clock, for `updatedAt`.
std::int64_t worker_now_ms(const WorkerJob& job);
// A message text with each "{}" replaced by the next value, in order.
std::string fill_placeholders(std::string format, std::initializer_list<std::string> values);

}  // namespace zephlane
