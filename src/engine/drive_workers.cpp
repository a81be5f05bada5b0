#include "engine/drive_workers.h"

#include "engine/downloader.h"
#include "engine/job_runner.h"

namespace zephlane {

void DriveTransferWorkers::download_file(const WorkerJob& job) {
  zephlane::download_file(job);
}

void DriveTransferWorkers::upload_file(const WorkerJob&) {
  throw AppError::invalid_input(kNoWorkerText);
}

}  // namespace zephlane
