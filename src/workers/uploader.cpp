/*
 * Runs one upload task. `start` copies the task's fields into UploadFacts under the task lock and
 * reads the file's size. With skipDuplicatesMd5 set and no stored session, `already_on_drive` may
 * end the task as Skipped. Otherwise, a non-empty file up to kSingleRequestMaxBytes without a
 * stored session goes up in one multipart request, and every other file goes to upload_resumable.
 * `complete_upload` records the new id, caches it in the folder's listing, saves and announces the
 * task, and removes a temporary archive.
 */
#include "workers/uploader.h"

#include "core/file_reader.h"
#include "drive/drive_file.h"
#include "drive/listing.h"
#include "drive/media_requests.h"
#include "drive/upload_requests.h"
#include "engine/enqueue_support.h"
#include "engine/job_runner.h"
#include "engine/worker_task.h"
#include "workers/file_md5.h"
#include "workers/resumable_upload.h"
#include "workers/temp_archive.h"
#include "workers/upload_progress.h"

namespace zephlane {
namespace {

UploadFacts start(const WorkerJob& job) {
  UploadFacts facts;
  // The pool slot is picked once and kept in facts, so every attempt of the multipart request asks
  // for the same client index.
  facts.client_index = job.drive->pool().next_index();
  {
    std::lock_guard lock(job.task->mutex);
    TransferTask& task = job.task->task;
    // A rerun task starts without its previous run's error message.
    task.error_message.reset();
    task.updated_at = worker_now_ms(job);
    facts.local_path = task.local_path;
    facts.file_name = task.file_name;
    // A task with no parent goes to "root", and one with no type is sent as
    // application/octet-stream.
    facts.parent_id = task.drive_parent_id.value_or("root");
    facts.mime_type = task.mime_type.value_or("application/octet-stream");
    facts.stored_session = task.resumable_uri;
  }
  // Rows queued by an older build can name a view such as the trash; listing it for the
  // duplicate check would take a trashed copy for the file.
  drive::validate_drive_destination(facts.parent_id);
  std::error_code ec;
  // The size comes from the file on disk, not from the task. A missing file throws an I/O error
  // before anything is listed or sent.
  facts.size = std::filesystem::file_size(facts.local_path, ec);
  if (ec) throw AppError::io(ec);
  return facts;
}

// Whether the file is already in its folder; hashes it when the listing says it may be.
bool already_on_drive(const WorkerJob& job, UploadFacts& facts,
                      const std::filesystem::path& temp_archives_dir) {
  const auto existing = find_existing_upload(*job.drive, facts.parent_id, facts.file_name, job.cancel);
  // Hashing is worth it only for a non-folder match of the same size that carries an MD5.
  if (!existing || existing->is_folder || existing->size != facts.size || !existing->md5_checksum)
    return false;
  // Announced before hashing, which reads the whole file and can take long.
  announce_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Hashing;
    task.updated_at = worker_now_ms(job);
  });
  try {
    facts.local_md5 = file_md5_hex(facts.local_path, job.cancel);
  } catch (const AppError&) {
    // A hash broken off by the stop token becomes the error of stop_error; any other failure
    // passes on unchanged.
    if (job.cancel.stop_requested()) throw stop_error(job);
    throw;
  }
  if (!same_md5(*existing->md5_checksum, *facts.local_md5)) {
    // A different hash is kept on the task without being saved, and the upload then goes on as
    // usual.
    std::lock_guard lock(job.task->mutex);
    job.task->task.md5_checksum = facts.local_md5;
    return false;
  }
  // Ends the task as Skipped, holding the existing file's id and full size; a temporary archive is
  // removed just as after a real upload.
  commit_task(job, [&](TransferTask& task) {
    task.drive_file_id = existing->id;
    task.md5_checksum = facts.local_md5;
    task.transferred_bytes = facts.size;
    task.status = TransferStatus::Skipped;
    task.speed_bps = 0;
    task.eta_seconds = 0;
    task.updated_at = worker_now_ms(job);
  });
  cleanup_temp_archive(temp_archives_dir, facts.local_path);
  return true;
}

std::shared_ptr<const std::string> read_whole_file(const std::string& path, std::uint64_t size) {
  // The whole file is held in memory, and the multipart pieces share it, so every resend reuses
  // the same bytes.
  auto bytes = std::make_shared<std::string>(size, '\0');
  bytes->resize(FileReader(path).read_full(*bytes));  // shorter when the file shrank since
  return bytes;
}

std::string new_boundary() {
  // A fresh boundary per upload, built from a new task id with its hyphens dropped; for example,
  // an id "a-b-c" gives zephlane_b_abc.
  std::string boundary = "zephlane_b_";
  for (char c : new_task_id()) {
    if (c != '-') boundary += c;
  }
  return boundary;
}

struct SentFile {
  std::string id;
  std::string protocol;
};

SentFile upload_multipart(const WorkerJob& job, const UploadFacts& facts) {
  const std::shared_ptr<const std::string> bytes = read_whole_file(facts.local_path, facts.size);
  // Only the label shown while sending; complete_upload replaces it with the answer's HTTP
  // version.
  const std::string start_label = job.settings.enableHttp3 ? "H3/QUIC" : "H2";
  commit_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Running;
    task.total_bytes = facts.size;
    task.transferred_bytes = 0;
    task.chunk_size_bytes = facts.size;
    task.active_streams = 1;
    task.protocol = start_label;
    task.updated_at = worker_now_ms(job);
  });
  auto meter = std::make_shared<UploadMeter>(job.drive->clock().now());
  // Base 0 and the whole size as total, with announce_last set, so the final byte is announced
  // even within 180 ms of the previous announcement.
  auto progress = std::make_shared<UploadProgress>(job, 0, facts.size, meter, true);
  const std::string boundary = new_boundary();
  Json metadata = Json::object();
  metadata["name"] = facts.file_name;
  metadata["parents"] = Json::array({facts.parent_id});
  const drive::MultipartPieces pieces = drive::multipart_pieces(boundary, metadata, facts.mime_type, bytes);

  const drive::DriveClient& drive = *job.drive;
  // Called for each attempt. Reporting 0 restarts the progress count, and a new body stream is
  // built over the same pieces.
  const drive::RequestRecipe recipe = [&] {
    progress->report(0);
    drive::BodyPacing pacing = UploadProgress::pacing(job, progress);
    return drive::build_multipart_request(drive.upload_base_url(), boundary,
                                          drive::bytes_body_stream(pieces, std::move(pacing)));
  };
  SentFile sent;
  try {
    drive::send_with_retry_raw(
        drive,
        drive::transfer_sender(drive.pool(), facts.client_index, job.settings.enableHttp3, drive.base_url(),
                               recipe),
        recipe,
        [&](const http::Response& response) {
          // Only 200 or 201 counts as success; any other status is thrown from the answer handler
          // as a Drive API error.
          if (response.status != 200 && response.status != 201) throw drive::drive_api_error(response);
          // The protocol kept here is the one the answer actually came over.
          sent = {drive::uploaded_file_id(response), response.http_version};
        },
        job.cancel);
  } catch (const AppError&) {
    if (job.cancel.stop_requested()) throw stop_error(job);
    throw;
  }
  return sent;
}

}  // namespace

std::optional<drive::DriveFile> find_existing_upload(const drive::DriveClient& drive,
                                                     const std::string& parent_id, const std::string& name,
                                                     std::stop_token stop) {
  drive::FolderListingCache& cache = drive.listing_cache();
  // Served straight from the cache while the folder's listing is still fresh.
  if (const auto hit = cache.lookup(parent_id, name); hit.fresh) return hit.file;
  // One listing at a time in the whole application: a folder of many uploads is listed once.
  std::lock_guard fill_placeholders(cache.fill_lock());
  // Checked again once the lock is held, because a caller that waited may find the folder already
  // listed by the caller before it.
  if (const auto hit = cache.lookup(parent_id, name); hit.fresh) return hit.file;
  cache.store(parent_id, drive::list_files(drive, parent_id, std::nullopt, stop));
  // Empty when the fresh listing holds no matching non-folder item.
  return cache.lookup(parent_id, name).file;
}

void complete_upload(const WorkerJob& job, const UploadFacts& facts,
                     const std::filesystem::path& temp_archives_dir,
                     const std::optional<std::string>& file_id, const std::optional<std::string>& protocol) {
  // All final fields are set under the task lock, so no announcement sees a half-completed task.
  std::lock_guard lock(job.task->mutex);
  TransferTask& task = job.task->task;
  // Without a new id, an id set earlier on the task is kept. The listing cache is updated only
  // when some id is known.
  if (file_id) task.drive_file_id = file_id;
  if (task.drive_file_id) {
    drive::DriveFile record;
    record.id = *task.drive_file_id;
    record.name = facts.file_name;
    record.mime_type = facts.mime_type;
    record.size = facts.size;
    record.md5_checksum = facts.local_md5;
    record.parents = {facts.parent_id};
    drive::cache_uploaded_file(*job.drive, facts.parent_id, record);
  }
  if (protocol) task.protocol = *protocol;
  task.status = TransferStatus::Completed;
  task.transferred_bytes = facts.size;
  task.speed_bps = 0;
  task.eta_seconds = 0;
  task.updated_at = worker_now_ms(job);
  // A task removed meanwhile is neither saved nor announced, and its archive stays on disk.
  if (job.task->removed) return;
  upsert_transfer(*job.db, task);
  emit_transfer_update(*job.events, task);
  cleanup_temp_archive(temp_archives_dir, facts.local_path);
}

void upload_file(const WorkerJob& job, const std::filesystem::path& temp_archives_dir) {
  if (!job.drive) throw AppError::invalid_input(kNoWorkerText);
  UploadFacts facts = start(job);
  // A stored session means part of the file may already be on Drive, so the duplicate check is
  // skipped.
  if (job.settings.skipDuplicatesMd5 && !facts.stored_session &&
      already_on_drive(job, facts, temp_archives_dir)) {
    return;
  }
  // Empty files and files over 5 MiB take the resumable path. For example, 5,242,880 bytes goes
  // multipart, while 5,242,881 bytes goes resumable.
  if (facts.size >= 1 && facts.size <= kSingleRequestMaxBytes && !facts.stored_session) {
    const SentFile sent = upload_multipart(job, facts);
    complete_upload(job, facts, temp_archives_dir, sent.id, sent.protocol);
    return;
  }
  upload_resumable(job, facts, temp_archives_dir);
}

}  // namespace zephlane
