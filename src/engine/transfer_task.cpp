/*
 * Converts transfer records between their enum, text, JSON and database forms. The row writer and
 * the reader both follow the 18-column order of kTransferColumns. Unsigned byte counts are stored
 * as signed 64-bit integers and clamped at zero when read back.
 */
#include "engine/transfer_task.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zephlane {
namespace {

// Index i holds the text of TransferStatus value i; status_text and status_from_text both depend
// on this order matching the enum.
constexpr std::array<std::string_view, 8> kStatusTexts = {"queued",    "hashing", "running",   "paused",
                                                          "completed", "failed",  "cancelled", "skipped"};

// SQLite integers are signed 64-bit, hence the cast; for example, 5,000,000,000 bytes passes
// through unchanged.
std::int64_t as_i64(std::uint64_t value) {
  return static_cast<std::int64_t>(value);
}

// Anything below 1 is zero or negative; for example, -7 gives 0 and 42 gives 42.
std::uint64_t positive_or_zero(std::int64_t value) {
  return value < 1 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

std::string_view direction_text(TransferDirection direction) {
  return direction == TransferDirection::Download ? "download" : "upload";
}

std::string_view status_text(TransferStatus status) {
  return kStatusTexts[static_cast<std::size_t>(status)];
}

// Only an exact match counts: "Download" gives upload.
TransferDirection direction_from_text(std::string_view text) {
  return text == "download" ? TransferDirection::Download : TransferDirection::Upload;
}

// A linear search over the eight texts; an unknown or empty text falls back to paused, so a
// damaged row never loads as queued or running.
TransferStatus status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
    if (kStatusTexts[i] == text) return static_cast<TransferStatus>(i);
  }
  return TransferStatus::Paused;
}

bool is_active(TransferStatus status) {
  return status == TransferStatus::Hashing || status == TransferStatus::Running;
}

// Failed is left out, like paused and queued, and resume_transfer can queue a failed task again.
bool is_finished(TransferStatus status) {
  return status == TransferStatus::Completed || status == TransferStatus::Cancelled ||
         status == TransferStatus::Skipped;
}

Json task_to_json(const TransferTask& t) {
  Json out = Json::object();
  out["id"] = t.id;
  out["direction"] = direction_text(t.direction);
  out["status"] = status_text(t.status);
  out["fileName"] = t.file_name;
  out["localPath"] = t.local_path;
  out["driveFileId"] = json::nullable(t.drive_file_id);
  out["driveParentId"] = json::nullable(t.drive_parent_id);
  out["mimeType"] = json::nullable(t.mime_type);
  out["md5Checksum"] = json::nullable(t.md5_checksum);
  out["totalBytes"] = t.total_bytes;
  out["transferredBytes"] = t.transferred_bytes;
  // JSON has no NaN or infinity, so a non-finite speed becomes null, while 0 stays a number.
  out["speedBps"] = std::isfinite(t.speed_bps) ? Json(t.speed_bps) : Json(nullptr);
  // No ETA gives null; an ETA of 0 is the number 0.
  out["etaSeconds"] = t.eta_seconds ? Json(*t.eta_seconds) : Json(nullptr);
  out["protocol"] = t.protocol;
  out["activeStreams"] = t.active_streams;
  out["chunkSizeBytes"] = t.chunk_size_bytes;
  out["resumableUri"] = json::nullable(t.resumable_uri);
  out["errorMessage"] = json::nullable(t.error_message);
  out["createdAt"] = t.created_at;
  out["updatedAt"] = t.updated_at;
  out["segments"] = chunks_to_json(t.segments);
  return out;
}

// On conflict the update leaves id, direction, file_name, local_path and created_at as first
// written. Rewriting a task therefore keeps its paths and its creation time, and with it the
// task's place in newest-first order.
void upsert_transfer(Database& db, const TransferTask& t) {
  db.with_lock([&](sqlite3* conn) {
    Statement upsert(
        conn,
        "INSERT INTO transfers (id, direction, status, file_name, local_path, drive_file_id, "
        "drive_parent_id, mime_type, md5_checksum, total_bytes, transferred_bytes, protocol, "
        "active_streams, chunk_size_bytes, resumable_uri, error_message, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) "
        "ON CONFLICT(id) DO UPDATE SET status = excluded.status, "
        "drive_file_id = excluded.drive_file_id, drive_parent_id = excluded.drive_parent_id, "
        "mime_type = excluded.mime_type, md5_checksum = excluded.md5_checksum, "
        "total_bytes = excluded.total_bytes, transferred_bytes = excluded.transferred_bytes, "
        "protocol = excluded.protocol, active_streams = excluded.active_streams, "
        "chunk_size_bytes = excluded.chunk_size_bytes, resumable_uri = excluded.resumable_uri, "
        "error_message = excluded.error_message, updated_at = excluded.updated_at");
    // Bind indexes match the ?N placeholders in column order. speed_bps, eta_seconds and segments
    // have no column here; start-up loads segments separately, and only for downloads.
    upsert.bind(1, std::string_view(t.id))
        .bind(2, direction_text(t.direction))
        .bind(3, status_text(t.status))
        .bind(4, std::string_view(t.file_name))
        .bind(5, std::string_view(t.local_path))
        .bind(6, t.drive_file_id)
        .bind(7, t.drive_parent_id)
        .bind(8, t.mime_type)
        .bind(9, t.md5_checksum)
        .bind(10, as_i64(t.total_bytes))
        .bind(11, as_i64(t.transferred_bytes))
        .bind(12, std::string_view(t.protocol))
        .bind(13, std::int64_t{t.active_streams})
        .bind(14, as_i64(t.chunk_size_bytes))
        .bind(15, t.resumable_uri)
        .bind(16, t.error_message)
        .bind(17, t.created_at)
        .bind(18, t.updated_at)
        .run();
  });
}

TransferTask read_transfer_row(const Statement& row) {
  TransferTask t;
  t.id = row.text(0);
  t.direction = direction_from_text(row.text(1));
  t.status = status_from_text(row.text(2));
  t.file_name = row.text(3);
  t.local_path = row.text(4);
  t.drive_file_id = row.optional_text(5);
  t.drive_parent_id = row.optional_text(6);
  t.mime_type = row.optional_text(7);
  t.md5_checksum = row.optional_text(8);
  t.total_bytes = positive_or_zero(row.integer(9));
  t.transferred_bytes = positive_or_zero(row.integer(10));
  t.protocol = row.text(11);
  // For example, a stored 0 reads as 1 stream and 100 as 32, so the narrowing to uint8 cannot
  // overflow.
  t.active_streams = static_cast<std::uint8_t>(std::clamp<std::int64_t>(row.integer(12), 1, 32));
  t.chunk_size_bytes = positive_or_zero(row.integer(13));
  t.resumable_uri = row.optional_text(14);
  t.error_message = row.optional_text(15);
  // The timestamps are read as stored, with no clamp.
  t.created_at = row.integer(16);
  t.updated_at = row.integer(17);
  return t;
}

void emit_transfer_update(EventSink& events, const TransferTask& task) {
  events.emit(kTransferUpdateEvent, task_to_json(task));
}

}  // namespace zephlane
