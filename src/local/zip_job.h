// The zip-and-upload job: local files and folders are written into one archive on the job's
// own thread, then the archive is queued for upload like any other file. The command answers
// the job id at once; everything after reaches the page as "zip:progress" events, the last of
// them "completed" (archive built and its upload queued), "failed" or "cancelled". The job works
// for the command's sign-in session: one that ended before the archive is queued queues nothing,
// and the archive goes unless it is a kept copy.
//
//   std::string id = compress_and_enqueue_upload(context, request);
//   cancel_zip_job(*context.registry, id);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/token_store.h"
#include "core/event_sink.h"
#include "engine/transfer_engine.h"
#include "local/zip_job_registry.h"

namespace zephlane {

struct ZipRequest {
  std::vector<std::string> paths;
  std::string archive_name;
  std::string compression_level;  // "max", "store", anything else the default level
  bool keep_local_copy = false;
  std::optional<std::string> local_dir;
  std::optional<std::string> drive_parent_id;  // none: "root"
};

struct ZipJobContext {
  std::shared_ptr<ZipJobRegistry> registry;
  std::shared_ptr<TransferEngine> engine;
  std::shared_ptr<EventSink> events;
  std::filesystem::path data_dir;             // temporary archives go below it
  std::optional<std::filesystem::path> home;  // a kept archive's default folder is its Downloads
  std::shared_ptr<auth::TokenStore> tokens;   // tells whether the command's session lasted
};

// The card's text for a job whose sign-in session ended before its archive was queued.
inline constexpr const char* kZipSessionEndedText =
    "Tài khoản Google đã đổi trong lúc nén nên tệp nén không được tải lên.";

// Checks the request (the Drive parent must be able to take items), picks the archive's path,
// registers and starts the job and answers its id. Throws AppError InvalidInput; nothing is
// started or registered then.
std::string compress_and_enqueue_upload(const ZipJobContext& context, ZipRequest request);

// Cancels the job with that id (trimmed) while its build runs; anything else is a no-op.
void cancel_zip_job(ZipJobRegistry& registry, const std::string& job_id);

}  // namespace zephlane
