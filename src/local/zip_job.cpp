/*
 * Checks a zip request, picks the archive's path (a unique name in the kept-copy folder, or a
 * per-job folder under the data folder's temporary archives), registers the job's stop source and
 * starts a detached thread. The thread builds the archive and removes the job from the registry.
 * It then either cleans up and reports failure or cancellation, or queues the archive for upload
 * within the session and reports completion. The ZipJob is shared through a shared_ptr, so it
 * outlives the command's return.
 */
#include "local/zip_job.h"

#include <unistd.h>

#include <thread>
#include <utility>

#include "core/error.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "drive/drive_file.h"
#include "engine/upload_enqueue.h"
#include "local/archive_path.h"
#include "local/file_names.h"
#include "local/zip_builder.h"
#include "platform/paths.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

// Filled in by the command before the thread starts and only read afterwards; `cell` holds the
// totals the build reported, which the final event repeats.
struct ZipJob {
  ZipJobContext context;
  std::string job_id;
  std::string archive_name;
  ReservedArchive archive;
  std::vector<std::string> paths;
  std::string compression_level;
  std::string drive_parent_id;
  std::optional<std::string> local_dir;
  bool keep_local_copy = false;
  std::stop_source stop;
  std::shared_ptr<ZipProgressCell> cell = std::make_shared<ZipProgressCell>();
};

ZipProgress job_event(const ZipJob& job, std::string status) {
  return {.job_id = job.job_id,
          .archive_name = job.archive_name,
          .status = std::move(status),
          .keep_local_copy = job.keep_local_copy,
          .local_dir = job.local_dir};
}

void emit(const ZipJob& job, ZipProgress progress) {
  emit_zip_progress(*job.context.events, progress);
}

// A temporary archive's job folder goes once it is empty; rmdir never removes contents.
void remove_empty_job_folder(const ZipJob& job) {
  if (job.keep_local_copy) return;
  ::rmdir(job.archive.path.parent_path().c_str());
}

// The final event for a job that did not complete carries the last totals and an optional error,
// but no processed counts.
void finish_failed(const ZipJob& job, std::string status, std::optional<std::string> error) {
  // A build that ended before opening the archive leaves the reserved empty name behind.
  release_reservation(job.archive);
  remove_empty_job_folder(job);
  const ZipTotals totals = job.cell->load();
  ZipProgress progress = job_event(job, std::move(status));
  progress.total_bytes = totals.total_bytes;
  progress.total_files = totals.total_files;
  progress.error = std::move(error);
  emit(job, std::move(progress));
}

void run_zip_job(const ZipJob& job) {
  emit(job, job_event(job, "compressing"));
  // Cancelled is told apart from other AppErrors so that it gets its own status and no error text;
  // non-AppError exceptions become Abnormal and get a prefix in the event.
  enum class Outcome { Built, Cancelled, Failed, Abnormal } outcome = Outcome::Built;
  std::string error;
  try {
    ZipReportContext report{job.context.events,  job.job_id,    job.archive_name,
                            job.keep_local_copy, job.local_dir, job.cell};
    build_zip_archive(job.paths, job.archive.path, job.compression_level, job.stop.get_token(), report);
  } catch (const AppError& e) {
    outcome = e.kind() == AppErrorKind::Cancelled ? Outcome::Cancelled : Outcome::Failed;
    error = e.display();
  } catch (const std::exception& e) {
    outcome = Outcome::Abnormal;
    error = e.what();
  } catch (...) {
    outcome = Outcome::Abnormal;
    error = "unknown failure";
  }
  // From here a cancel has nothing left to stop: the hand-over always runs.
  job.context.registry->remove(job.job_id);

  switch (outcome) {
    case Outcome::Abnormal:
      return finish_failed(job, "failed", "Tác vụ nén bị gián đoạn: " + error);
    case Outcome::Cancelled:
      return finish_failed(job, "cancelled", std::nullopt);
    case Outcome::Failed:
      return finish_failed(job, "failed", error);
    case Outcome::Built:
      break;
  }
  // A completed build reports everything as done: processed bytes equal total bytes and files done
  // equal total files, both taken from the cell.
  const ZipTotals totals = job.cell->load();
  ZipProgress progress = job_event(job, "completed");
  progress.processed_bytes = progress.total_bytes = totals.total_bytes;
  progress.files_done = progress.total_files = totals.total_files;
  // A failed enqueue turns the completed event into a failed one carrying the error; the archive
  // is not removed here.
  const auto hand_over = [&] {
    try {
      enqueue_upload_paths(*job.context.engine, {fs::path(platform::path_to_text_lossy(job.archive.path))},
                           job.drive_parent_id);
    } catch (const AppError& e) {
      progress.status = "failed";
      progress.error = e.display();
    } catch (const std::exception& e) {
      progress.status = "failed";
      progress.error = e.what();
    }
  };
  // The session the job was started for is its thread's guard's; it lasts until the archive is queued.
  if (job.context.tokens && !job.context.tokens->while_session_lasts(hand_over)) {
    // Queued now, it would go to the folder of an account no longer in use.
    if (!job.keep_local_copy) {
      std::error_code ec;
      fs::remove(job.archive.path, ec);
    }
    return finish_failed(job, "failed", kZipSessionEndedText);
  }
  // Without a token store there is no session to check, so the archive is queued directly.
  if (!job.context.tokens) hand_over();
  emit(job, std::move(progress));
}

// An absent or all-space folder counts as none, so a kept copy then falls back to the Downloads
// folder under home.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// Every check, including the missing kept-copy folder below, throws before the job is registered
// or its thread started.
std::string compress_and_enqueue_upload(const ZipJobContext& context, ZipRequest request) {
  const std::string drive_parent_id = request.drive_parent_id.value_or("root");
  drive::validate_drive_destination(drive_parent_id);
  if (request.paths.empty()) {
    throw AppError::invalid_input("Vui lòng chọn ít nhất 1 tệp hoặc thư mục để nén.");
  }
  const std::string trimmed_name = trim_unicode_space(request.archive_name);
  if (is_invalid_file_name(trimmed_name)) {
    throw AppError::invalid_input(
        "Tên file nén .zip không hợp lệ (không được chứa ký tự đặc biệt như / \\ : * ? \" < > | hoặc kết "
        "thúc bằng dấu chấm).");
  }
  const std::string file_name = archive_file_name(trimmed_name);
  auto job = std::make_shared<ZipJob>();
  job->context = context;
  job->job_id = random_uuid_v4();
  job->local_dir = trimmed_or_none(request.local_dir);
  job->keep_local_copy = request.keep_local_copy;
  if (request.keep_local_copy) {
    fs::path folder;
    if (job->local_dir) {
      folder = *job->local_dir;
    } else if (context.home) {
      folder = *context.home / "Downloads";
    } else {
      throw AppError::invalid_input("Không xác định được thư mục lưu file nén.");
    }
    job->archive = unique_archive_path(folder, file_name);
  } else {
    job->archive.path = context.data_dir / platform::kTempArchivesDir / job->job_id / file_name;
  }
  // The name shown is the chosen path's last component, which can differ from file_name when
  // unique_archive_path picked another; file_name is used when that component is not valid UTF-8.
  const std::string final_component = job->archive.path.filename().native();
  job->archive_name = is_valid_utf8(final_component) ? final_component : file_name;
  job->paths = std::move(request.paths);
  job->compression_level = std::move(request.compression_level);
  job->drive_parent_id = drive_parent_id;

  // Registered before the thread starts, so a cancel sent as soon as the id is returned finds the
  // job.
  context.registry->insert(job->job_id, job->stop);
  // The lambda keeps its own shared_ptr to the job, so the job lives as long as the detached
  // thread needs it.
  std::thread(auth::in_this_session([job] { run_zip_job(*job); })).detach();
  return job->job_id;
}

void cancel_zip_job(ZipJobRegistry& registry, const std::string& job_id) {
  // A job that has already left the registry, or an unknown id, is ignored.
  if (auto stop = registry.find(trim_unicode_space(job_id))) stop->request_stop();
}

}  // namespace zephlane
