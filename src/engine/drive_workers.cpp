/*
 * Forwards each worker job to the free download or upload function; uploads also get the worker's
 * temporary archives folder.
 */
#include "engine/drive_workers.h"

#include "engine/downloader.h"
#include "engine/uploader.h"

namespace zephlane {

void DriveTransferWorkers::download_file(const WorkerJob& job) {
  zephlane::download_file(job);
}

void DriveTransferWorkers::upload_file(const WorkerJob& job) {
  zephlane::upload_file(job, temp_archives_dir_);
}

}  // namespace zephlane
