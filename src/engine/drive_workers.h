// The transfer workers that move bytes between this computer and Drive, as the job runner
// sees them. Downloads go to the downloader; uploads are not wired yet and fail their task
// with the "not supported" text rather than pretending to succeed.
//
//   EngineParts parts{.workers = std::make_shared<DriveTransferWorkers>()};
#pragma once

#include "engine/transfer_engine.h"

namespace zephlane {

class DriveTransferWorkers final : public TransferWorkers {
 public:
  void download_file(const WorkerJob& job) override;
  void upload_file(const WorkerJob& job) override;
};

}  // namespace zephlane
