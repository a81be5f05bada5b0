// The uploader: the worker of one upload task. A file already in its Drive folder (same name,
// same size, same MD5) is skipped without sending a byte; a file of 1 byte to 5 MiB goes up in
// one multipart request; every other file (and any upload with a stored session) goes through a
// resumable session whose chunk size follows the measured speed and which survives restarts.
// The task completes only on Drive's final answer carrying the new file's id.
//
//   upload_file(job, data_dir / kTempArchivesDir);  // throws AppError (Paused/Cancelled on a stop)
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "drive/drive_file.h"
#include "engine/transfer_engine.h"

namespace zephlane {

inline constexpr std::uint64_t kSingleRequestMaxBytes = 5'242'880;

void upload_file(const WorkerJob& job, const std::filesystem::path& temp_archives_dir);

// The file of that exact name among the non-folder items of the Drive folder, through the
// folder-listing cache (one listing at a time for the whole application). Throws AppError.
std::optional<drive::DriveFile> find_existing_upload(const drive::DriveClient& drive,
                                                     const std::string& parent_id, const std::string& name,
                                                     std::stop_token stop = {});

// What an upload works with, copied from the task when it starts.
struct UploadFacts {
  std::string local_path;
  std::string file_name;
  std::string parent_id;
  std::string mime_type;
  std::optional<std::string> stored_session;
  std::uint64_t size = 0;
  std::size_t client_index = 0;
  std::optional<std::string> local_md5;
};

// Shared by both ways of sending: the task completed with the new file's id, cached in its
// folder's listing, announced, and a temporary archive removed.
void complete_upload(const WorkerJob& job, const UploadFacts& facts,
                     const std::filesystem::path& temp_archives_dir,
                     const std::optional<std::string>& file_id, const std::optional<std::string>& protocol);

}  // namespace zephlane
