/*
 * Turns a job's progress into the "zip:progress" event payload and sends it, swallowing any
 * failure of the sink. report_zip_progress is the builder's path: it records the latest totals in
 * the job's shared cell, then, when the context has a sink, emits a "compressing" event carrying
 * the context's job fields and no error.
 */
#include "local/zip_progress.h"

#include <utility>

namespace zephlane {

Json zip_progress_to_json(const ZipProgress& p) {
  Json out = Json::object();
  out["jobId"] = p.job_id;
  out["archiveName"] = p.archive_name;
  out["status"] = p.status;
  out["processedBytes"] = p.processed_bytes;
  out["totalBytes"] = p.total_bytes;
  // Optional fields go through json::nullable rather than being assigned directly.
  out["currentFile"] = json::nullable(p.current_file);
  out["filesDone"] = p.files_done;
  out["totalFiles"] = p.total_files;
  out["error"] = json::nullable(p.error);
  out["keepLocalCopy"] = p.keep_local_copy;
  out["localDir"] = json::nullable(p.local_dir);
  return out;
}

void emit_zip_progress(EventSink& events, const ZipProgress& progress) {
  try {
    events.emit(kZipProgressEvent, zip_progress_to_json(progress));
  } catch (...) {
    // A lost event never stops the job.
  }
}

void report_zip_progress(const ZipReportContext& report, std::uint64_t processed_bytes,
                         std::uint64_t total_bytes, std::uint64_t files_done, std::uint64_t total_files,
                         std::optional<std::string> current_file) {
  // The totals are stored even when there is no sink, since the job reads its final counts from
  // the cell.
  if (report.cell) report.cell->store({total_bytes, total_files});
  if (!report.events) return;
  emit_zip_progress(*report.events, {.job_id = report.job_id,
                                     .archive_name = report.archive_name,
                                     .status = "compressing",
                                     .processed_bytes = processed_bytes,
                                     .total_bytes = total_bytes,
                                     .current_file = std::move(current_file),
                                     .files_done = files_done,
                                     .total_files = total_files,
                                     .error = std::nullopt,
                                     .keep_local_copy = report.keep_local_copy,
                                     .local_dir = report.local_dir});
}

}  // namespace zephlane
