/*
 * Uploads one file through a resumable session. A stored session is first asked for its state, and
 * a new session is started when there is none or it is gone. The session address and starting
 * offset are committed to the task, then the file goes up in chunks whose size next_chunk_size
 * adjusts after each one. A chunk's answer either carries the file's id, which ends the loop, or a
 * 308 range whose end sets the next offset. A loop that ends without an id asks the session once
 * more, and an empty file skips the loop with one empty request.
 */
#include "workers/resumable_upload.h"

#include <chrono>
#include <cstdio>
#include <variant>

#include "core/logging.h"
#include "drive/media_requests.h"
#include "drive/upload_requests.h"
#include "engine/worker_task.h"
#include "workers/upload_progress.h"

namespace zephlane {
namespace {

constexpr std::string_view kLogTarget = "zephlane_lib::engine::uploader";

// True only for a non-empty string of spaces, tabs and printable ASCII (0x21..0x7e). The Location
// value must pass this before it becomes the session address.
bool is_visible_header_text(const std::string& text) {
  for (unsigned char c : text) {
    if (!(c == ' ' || c == '\t' || (c >= 0x21 && c <= 0x7e))) return false;
  }
  return !text.empty();
}

// What a session says of itself.
struct SessionComplete {
  std::string file_id;
};
struct SessionResume {
  std::uint64_t offset = 0;
};
struct SessionGone {};
using SessionState = std::variant<SessionComplete, SessionResume, SessionGone>;

// One status query: no token, no retries.
SessionState query_upload_status(const WorkerJob& job, const std::string& session, std::uint64_t size) {
  const drive::DriveClient& drive = *job.drive;
  const drive::Sender send =
      drive::transfer_sender(drive.pool(), 0, job.settings.enableHttp3, drive.base_url());
  http::Response response;
  try {
    response = send(drive::build_upload_status_request(session, size), job.cancel);
  } catch (const http::HttpError& e) {
    // A cancelled send is reported as the job's stop, not as a request failure.
    if (e.kind() == http::ErrorKind::Cancelled) throw stop_error(job);
    throw e.to_app_error();
  }
  // 200/201 name the finished file, 308 gives the acknowledged end from Range as the resume
  // offset, and 404/410 mean the session no longer exists; any other status throws.
  switch (response.status) {
    case 200:
    case 201:
      try {
        return SessionComplete{drive::uploaded_file_id(response)};
      } catch (const std::exception& e) {
        throw drive::decode_error(response, e.what()).to_app_error();
      }
    case 308:
      return SessionResume{drive::parse_range_end(response.header("Range"))};
    case 404:
    case 410:
      return SessionGone{};
    default:
      throw drive::drive_api_error(response);
  }
}

struct Session {
  std::string uri;
  std::string label;
};

Session start_resumable_session(const WorkerJob& job, const UploadFacts& facts) {
  const drive::DriveClient& drive = *job.drive;
  Json metadata = Json::object();
  metadata["name"] = facts.file_name;
  metadata["parents"] = Json::array({facts.parent_id});
  Session session;
  // The recipe lambda rebuilds the init request for every attempt. The handler keeps the address
  // only from an answer that passes is_visible_header_text.
  drive::send_with_retry_raw(
      drive, drive::transfer_sender(drive.pool(), 0, job.settings.enableHttp3, drive.base_url()),
      [&] {
        return drive::build_resumable_init_request(drive.upload_base_url(), facts.mime_type, facts.size,
                                                   metadata);
      },
      [&](const http::Response& response) {
        const auto location = response.header("Location");
        // Without an address the session is useless; the loop asks for a new one.
        if (!location || !is_visible_header_text(*location))
          throw AppError::drive_api(500, kNoSessionUriText);
        // The label is the answer's HTTP version, so the task shows the protocol that opened the
        // session.
        session = {*location, response.http_version};
      },
      job.cancel);
  return session;
}

// The chunk was taken whole (Stored: the upload is complete) or up to `next`.
struct ChunkAnswer {
  std::optional<std::string> file_id;
  std::uint64_t next = 0;
  std::string label;
};

void check_http3_speed(const WorkerJob& job, const http::Response& response, std::uint64_t length,
                       double seconds) {
  // Only H3/QUIC answers for chunks of at least kMinUploadChunk that took over 0.5 s are judged.
  // Below 6 MiB/s (6'291'456 B/s), a warning is logged and the pool's http3_usable flag is
  // cleared. Example: 8 MiB in 2 s is 4 MiB/s, which logs "4.00" and clears the flag.
  if (response.http_version != "H3/QUIC" || length < kMinUploadChunk || seconds <= 0.5) return;
  const double rate = static_cast<double>(length) / seconds;
  if (rate >= 6'291'456.0) return;
  char mib[32];
  std::snprintf(mib, sizeof mib, "%.2f", rate / 1'048'576.0);
  std::string text = kSlowHttp3UploadWarning;
  // The five characters of the "{:.2}" placeholder are replaced by the formatted MiB/s value.
  text.replace(text.find("{:.2}"), 5, mib);
  log::warn(kLogTarget, text);
  job.drive->pool().http3_usable->store(false);
}

ChunkAnswer upload_chunk(const WorkerJob& job, const UploadFacts& facts, const std::string& session,
                         std::uint64_t offset, std::uint64_t length,
                         const std::shared_ptr<UploadProgress>& progress) {
  const drive::DriveClient& drive = *job.drive;
  // The recipe runs on every attempt and stamps this just before the body is built. The handler
  // therefore times only the attempt that answered, not earlier failures or back-offs.
  auto sent_at = std::make_shared<std::chrono::steady_clock::time_point>();
  const drive::RequestRecipe recipe = [&job, &facts, &session, offset, length, progress, sent_at] {
    // Progress is reset for every attempt, so a resent chunk counts from its own start again.
    progress->report(0);
    drive::BodyPacing pacing = UploadProgress::pacing(job, progress);
    *sent_at = std::chrono::steady_clock::now();
    return drive::build_chunk_put_request(
        session, facts.mime_type, offset, length, facts.size,
        drive::file_body_stream(facts.local_path, offset, length, std::move(pacing)));
  };
  ChunkAnswer answer;
  drive::send_with_retry_raw(
      drive,
      drive::transfer_sender(drive.pool(), facts.client_index, job.settings.enableHttp3, drive.base_url(),
                             recipe),
      recipe,
      [&](const http::Response& response) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *sent_at).count();
        check_http3_speed(job, response, length, seconds);
        answer.label = response.http_version;
        if (response.status == 200 || response.status == 201) {
          answer.file_id = drive::uploaded_file_id(response);
          answer.next = facts.size;
          return;
        }
        if (response.status != 308) throw drive::drive_api_error(response);
        // What the server acknowledges is what it has: the next chunk starts there, never past it.
        answer.next = drive::parse_range_end(response.header("Range"));
        // A 308 whose end does not pass `offset` acknowledged nothing of this chunk; it is raised
        // as a body error instead of being returned with no progress.
        if (answer.next <= offset) {
          throw http::HttpError(http::ErrorKind::Body,
                                "máy chủ không nhận thêm byte nào từ byte " + std::to_string(offset));
        }
      },
      job.cancel, drive::SendOptions{.also_success = 308, .send_token = false});
  return answer;
}

std::string finish_empty_upload(const WorkerJob& job, const std::string& session,
                                const std::string& mime_type) {
  const drive::DriveClient& drive = *job.drive;
  std::string id;
  drive::send_with_retry_raw(
      drive, drive::transfer_sender(drive.pool(), 0, job.settings.enableHttp3, drive.base_url()),
      [&] { return drive::build_empty_upload_request(session, mime_type); },
      [&](const http::Response& response) {
        // Only 200/201 finish an empty upload, and the id comes from that answer.
        if (response.status != 200 && response.status != 201) throw drive::drive_api_error(response);
        id = drive::uploaded_file_id(response);
      },
      job.cancel, drive::SendOptions{.send_token = false});
  return id;
}

}  // namespace

// Example: 8 MiB done in 3 s (adaptive) becomes 16 MiB, and in 20 s becomes 4 MiB. A non-adaptive
// 10 MiB + 100 KiB is rounded down to 10 MiB (40 × 256 KiB).
std::uint64_t next_chunk_size(std::uint64_t chunk_size, double seconds, bool adaptive) {
  if (adaptive) {
    if (seconds < 4.0) {
      chunk_size = std::min(2 * chunk_size, kMaxUploadChunk);
    } else if (seconds > 18.0) {
      chunk_size = std::max(chunk_size / 2, kMinUploadChunk);
    }
  }
  chunk_size = std::min(std::max(chunk_size, kMinUploadChunk), kMaxUploadChunk);
  return chunk_size / kUploadChunkQuantum * kUploadChunkQuantum;
}

void upload_resumable(const WorkerJob& job, UploadFacts& facts,
                      const std::filesystem::path& temp_archives_dir) {
  std::optional<Session> session;
  std::uint64_t offset = 0;
  if (facts.stored_session) {
    const SessionState state = query_upload_status(job, *facts.stored_session, facts.size);
    // For an empty file a finished session is not taken as done. It keeps the stored address and
    // goes on to finish_empty_upload below.
    if (const auto* complete = std::get_if<SessionComplete>(&state); complete && facts.size > 0) {
      // Drive already holds the whole file: its answer names it.
      complete_upload(job, facts, temp_archives_dir, complete->file_id, std::nullopt);
      return;
    }
    if (const auto* resume = std::get_if<SessionResume>(&state)) {
      // No answer with a version is at hand, so the label follows the HTTP/3 setting.
      session = Session{*facts.stored_session, job.settings.enableHttp3 ? "H3/QUIC" : "H2"};
      // Clamped so a range end past the file cannot push `offset` beyond `size`, which would
      // underflow `facts.size - offset`.
      offset = std::min(resume->offset, facts.size);
    } else if (std::holds_alternative<SessionComplete>(state)) {
      session = Session{*facts.stored_session, job.settings.enableHttp3 ? "H3/QUIC" : "H2"};
    }
  }
  // Reached with no stored session or a gone one; the new session starts at offset 0.
  if (!session) session = start_resumable_session(job, facts);

  std::uint64_t chunk_size =
      static_cast<std::uint64_t>(std::clamp<std::uint32_t>(job.settings.uploadChunkMb, 4, 256)) * 1'048'576;
  // The address is committed before any chunk is sent, so a restart can find the session.
  commit_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Running;
    task.total_bytes = facts.size;
    task.transferred_bytes = offset;
    task.resumable_uri = session->uri;
    task.protocol = session->label;
    task.chunk_size_bytes = chunk_size;
    task.active_streams = 1;
    task.updated_at = worker_now_ms(job);
  });

  if (facts.size == 0) {
    if (job.cancel.stop_requested()) throw stop_error(job);
    const std::string id = finish_empty_upload(job, session->uri, facts.mime_type);
    complete_upload(job, facts, temp_archives_dir, id, std::nullopt);
    return;
  }

  // One meter is shared by every chunk's UploadProgress, so the sampled speed spans chunk
  // boundaries.
  auto meter = std::make_shared<UploadMeter>(job.drive->clock().now());
  std::optional<std::string> final_id;
  while (offset < facts.size) {
    if (job.cancel.stop_requested()) throw stop_error(job);
    const std::uint64_t length = std::min(chunk_size, facts.size - offset);
    auto progress = std::make_shared<UploadProgress>(job, offset, facts.size, meter, false);
    const auto chunk_start = std::chrono::steady_clock::now();
    ChunkAnswer answer;
    try {
      answer = upload_chunk(job, facts, session->uri, offset, length, progress);
    } catch (const AppError&) {
      // A failure that arrives while a stop is requested is reported as the stop.
      if (job.cancel.stop_requested()) throw stop_error(job);
      throw;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - chunk_start).count();
    // This time includes retries, unlike the per-attempt time used by check_http3_speed.
    chunk_size = next_chunk_size(chunk_size, seconds, job.settings.adaptiveChunking);
    double speed = 0;
    {
      std::lock_guard lock(meter->mutex);
      speed = sample_upload_speed(meter->sample, job.drive->clock().now());
    }
    // The final answer is written straight to the task under its lock. It is stored unless the
    // task was removed, and the loop ends without the progress commit below.
    if (answer.file_id) {
      final_id = answer.file_id;
      std::lock_guard lock(job.task->mutex);
      TransferTask& task = job.task->task;
      task.drive_file_id = answer.file_id;
      task.protocol = answer.label;
      task.transferred_bytes = facts.size;
      task.chunk_size_bytes = chunk_size;
      task.updated_at = worker_now_ms(job);
      if (!job.task->removed) upsert_transfer(*job.db, task);
      break;
    }
    const std::uint64_t transferred = std::min(answer.next, facts.size);
    commit_task(job, [&](TransferTask& task) {
      task.transferred_bytes = transferred;
      task.speed_bps = speed;
      task.eta_seconds = eta_seconds(facts.size - transferred, speed);
      task.protocol = answer.label;
      task.chunk_size_bytes = chunk_size;
      task.updated_at = worker_now_ms(job);
    });
    // The next chunk starts at the acknowledged end, so a partly taken chunk is resent from there.
    offset = transferred;
  }
  if (job.cancel.stop_requested()) throw stop_error(job);
  if (!final_id) {
    // Every byte was acknowledged but no final answer came: only the session can say it is done.
    const SessionState state = query_upload_status(job, session->uri, facts.size);
    const auto* complete = std::get_if<SessionComplete>(&state);
    // Any state but complete means the server holds less than the file, and the error names the
    // task, offset and size.
    if (complete == nullptr) {
      throw AppError::drive_api(500, fill_placeholders(kEndedEarlyText, {job.task_id, std::to_string(offset),
                                                                         std::to_string(facts.size)}));
    }
    final_id = complete->file_id;
  }
  complete_upload(job, facts, temp_archives_dir, final_id, std::nullopt);
}

}  // namespace zephlane
