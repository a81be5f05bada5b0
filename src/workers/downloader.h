// The downloader: the worker of one download task, run by the job runner once per start. A
// Google Workspace document is exported straight into its destination; an empty file is
// created; any other file is fetched as chunks by parallel segment workers into
// "<destination>.zephlane.part", which survives pauses, failures and restarts with its chunk
// rows, is synced, checked against Drive's MD5 when the settings ask for it, and renamed over
// the destination. Saved chunks are reused only when they tile the file exactly and the partial
// file is whole in size; an MD5 mismatch throws the partial file and its rows away so that a
// retry starts afresh.
//
//   download_file(job);   // returns once completed; throws AppError (Paused/Cancelled on a stop)
#pragma once

#include "engine/transfer_engine.h"

namespace zephlane {

inline constexpr const char* kMissingDriveFileId = "Thiếu drive_file_id";
inline constexpr const char* kMd5MismatchText = "Kiểm tra MD5 không khớp (mong đợi {}, thực tế {}).";

void download_file(const WorkerJob& job);

}  // namespace zephlane
