// ZipProgress: what a zip-and-upload job tells the page, as the event "zip:progress". The job
// sends its first event (all counts 0) and its final one ("completed", "failed" or
// "cancelled"); the archive builder sends the "compressing" events in between and leaves its
// totals in the job's progress cell, from which the job takes the counts of its final event.
//
//   auto cell = std::make_shared<ZipProgressCell>();
//   ZipReportContext report{events, job_id, "photos.zip", true, std::nullopt, cell};
//   report_zip_progress(report, 0, total_bytes, 0, total_files, std::nullopt);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/event_sink.h"
#include "core/json_read.h"

namespace zephlane {

inline constexpr const char* kZipProgressEvent = "zip:progress";

struct ZipProgress {
  std::string job_id;
  std::string archive_name;
  std::string status;  // "compressing", "completed", "failed" or "cancelled"
  std::uint64_t processed_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> current_file;
  std::uint64_t files_done = 0;
  std::uint64_t total_files = 0;
  std::optional<std::string> error;
  bool keep_local_copy = false;
  std::optional<std::string> local_dir;
};

Json zip_progress_to_json(const ZipProgress& progress);
// Emitting never fails for the caller.
void emit_zip_progress(EventSink& events, const ZipProgress& progress);

struct ZipTotals {
  std::uint64_t total_bytes = 0;
  std::uint64_t total_files = 0;
};

// The totals the builder last reported; one cell per job.
class ZipProgressCell {
 public:
  void store(ZipTotals totals) {
    std::lock_guard lock(mutex_);
    totals_ = totals;
  }
  ZipTotals load() const {
    std::lock_guard lock(mutex_);
    return totals_;
  }

 private:
  mutable std::mutex mutex_;
  ZipTotals totals_;
};

// What the builder copies into each of its events.
struct ZipReportContext {
  std::shared_ptr<EventSink> events;
  std::string job_id;
  std::string archive_name;
  bool keep_local_copy = false;
  std::optional<std::string> local_dir;
  std::shared_ptr<ZipProgressCell> cell;
};

// Stores the totals into the cell, then emits a "compressing" event.
void report_zip_progress(const ZipReportContext& report, std::uint64_t processed_bytes,
                         std::uint64_t total_bytes, std::uint64_t files_done, std::uint64_t total_files,
                         std::optional<std::string> current_file);

}  // namespace zephlane
