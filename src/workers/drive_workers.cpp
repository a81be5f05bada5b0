/*
 * Hands each download to the downloader and each upload to the uploader, with the temporary
 * archives directory.
 */
#include "workers/drive_workers.h"

#include "workers/downloader.h"
#include "workers/uploader.h"

namespace zephlane {

void DriveTransferWorkers::download_file(const WorkerJob& job) {
  zephlane::download_file(job);
}

void DriveTransferWorkers::upload_file(const WorkerJob& job) {
  zephlane::upload_file(job, temp_archives_dir_);
}

}  // namespace zephlane
