// The transfer workers that move bytes between this computer and Drive, as the job runner
// sees them: downloads go to the downloader, uploads to the uploader, which also removes the
// temporary archives of the zip-and-upload job kept under `temp_archives_dir` once uploaded.
//
//   EngineParts parts{.workers = std::make_shared<DriveTransferWorkers>(data_dir / kTempArchivesDir)};
#pragma once

#include <filesystem>

#include "engine/transfer_engine.h"
#include "workers/temp_archive.h"

namespace zephlane {

class DriveTransferWorkers final : public TransferWorkers {
 public:
  explicit DriveTransferWorkers(std::filesystem::path temp_archives_dir = {})
      : temp_archives_dir_(std::move(temp_archives_dir)) {}
  void download_file(const WorkerJob& job) override;
  void upload_file(const WorkerJob& job) override;

 private:
  std::filesystem::path temp_archives_dir_;
};

}  // namespace zephlane
