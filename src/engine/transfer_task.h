// TransferTask: the one record of an upload or download. It lives in the engine's task map
// (each behind its own mutex, SharedTask), as a row of `transfers` for the next start, and goes
// to the page as JSON in list answers and in "transfer:update" events. Changing a task means:
// change it under its mutex, write its row (upsert_transfer), announce it.
//
//   std::lock_guard lock(cell->mutex);
//   cell->task.status = TransferStatus::Paused;
//   upsert_transfer(*db, cell->task);
//   emit_transfer_update(*events, cell->task);
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "core/event_sink.h"
#include "core/json_read.h"
#include "engine/chunk_table.h"

namespace zephlane {

enum class TransferDirection : std::uint8_t { Upload = 0, Download = 1 };

enum class TransferStatus : std::uint8_t {
  Queued = 0,
  Hashing = 1,
  Running = 2,
  Paused = 3,
  Completed = 4,
  Failed = 5,
  Cancelled = 6,
  Skipped = 7,
};

std::string_view direction_text(TransferDirection direction);
std::string_view status_text(TransferStatus status);
// "download" exactly gives download; any other text upload.
TransferDirection direction_from_text(std::string_view text);
// The eight texts; any other text gives paused.
TransferStatus status_from_text(std::string_view text);

bool is_active(TransferStatus status);    // hashing, running
bool is_finished(TransferStatus status);  // completed, cancelled, skipped

inline constexpr const char* kTransferUpdateEvent = "transfer:update";
inline constexpr const char* kPartialSuffix = ".zephlane.part";

struct TransferTask {
  std::string id;
  TransferDirection direction = TransferDirection::Upload;
  TransferStatus status = TransferStatus::Queued;
  std::string file_name;
  std::string local_path;
  std::optional<std::string> drive_file_id;
  std::optional<std::string> drive_parent_id;
  std::optional<std::string> mime_type;
  std::optional<std::string> md5_checksum;
  std::uint64_t total_bytes = 0;
  std::uint64_t transferred_bytes = 0;
  double speed_bps = 0;
  std::optional<std::uint64_t> eta_seconds;
  std::string protocol = "H2";
  std::uint8_t active_streams = 1;
  std::uint64_t chunk_size_bytes = 0;
  std::optional<std::string> resumable_uri;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::vector<DownloadChunk> segments;
};

// A task as the engine's map holds it. `removed` is set (under the mutex) when the task leaves
// the map, so a job still finishing it does not write its row back.
struct SharedTask {
  explicit SharedTask(TransferTask t) : task(std::move(t)) {}
  std::mutex mutex;
  TransferTask task;
  bool removed = false;
};

// The 21 keys in record order; absent optionals as null, speedBps 0 as 0.0, non-finite as null.
Json task_to_json(const TransferTask& task);

// INSERT of the 18 columns, ON CONFLICT(id) updating all but id, direction, file_name,
// local_path and created_at. Throws AppError (Database, or the lock's InvalidInput).
void upsert_transfer(Database& db, const TransferTask& task);

// The 18 columns in the order read_transfer_row expects them.
inline constexpr const char* kTransferColumns =
    "id, direction, status, file_name, local_path, drive_file_id, drive_parent_id, mime_type, md5_checksum, "
    "total_bytes, transferred_bytes, protocol, active_streams, chunk_size_bytes, resumable_uri, "
    "error_message, "
    "created_at, updated_at";
// A row selected with kTransferColumns, read leniently: unknown texts give upload and paused, byte
// counts below 1 give 0, streams are clamped to 1..32; speed, ETA and segments start empty.
// Throws Database for a column of the wrong type.
TransferTask read_transfer_row(const Statement& row);

// "transfer:update" with the task's JSON; a sink never fails the caller.
void emit_transfer_update(EventSink& events, const TransferTask& task);

}  // namespace zephlane
