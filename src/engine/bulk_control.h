// Bulk control: pause, resume, retry or cancel every transfer at once (the page's "pause_all",
// "resume_all", "retry_failed" and "cancel_all", and the tray's two items). Live jobs are
// stopped through their stop handles and write their own final status; every other task that
// the operation concerns is changed in memory, then all their rows are written in one
// transaction, and only then are the changed tasks announced, and only when at most 20 changed
// (above that the page reads the whole list again).
//
//   pause_all_tasks(engine);                            // queued -> paused, live jobs paused
//   requeue_with_status(engine, TransferStatus::Failed);  // failed -> queued, scheduler woken
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "engine/transfer_task.h"

namespace zephlane {

class TransferEngine;

// More changed tasks than this are not announced one by one.
inline constexpr std::size_t kMaxBulkEvents = 20;

// Each throws AppError when the batch write fails; the changes in memory stay.
void pause_all_tasks(TransferEngine& engine);
void requeue_with_status(TransferEngine& engine, TransferStatus from);
void cancel_all(TransferEngine& engine);

// Writes status and updated_at (and clears error_message when asked) of every listed row in one
// transaction; all or none. An id without a row is no error. Answers the number of rows changed.
std::uint64_t update_status_batch(Database& db, const std::vector<std::string>& ids, TransferStatus status,
                                  bool clear_error, std::int64_t now);

// Runs the background part of a command. An AppError is its result; anything else thrown is a
// fault of the work itself and answers "Lỗi tác vụ nền: {}" as InvalidInput.
template <typename Fn>
auto run_background(Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw AppError::invalid_input(std::string("Lỗi tác vụ nền: ") + e.what());
  } catch (...) {
    throw AppError::invalid_input("Lỗi tác vụ nền: unknown failure");
  }
}

// The tray's items: each runs on a thread of its own and drops its result.
void pause_all_in_background(std::shared_ptr<TransferEngine> engine);
void resume_all_in_background(std::shared_ptr<TransferEngine> engine);

}  // namespace zephlane
