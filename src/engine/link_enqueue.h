// Download from pasted Drive links: the ids in the text (parse_drive_links) are looked up one
// after the other on Drive, with their resource keys, and the items found are handed to the
// download enqueue as if picked in the Drive browser. Nothing is enqueued unless every id
// could be looked up.
//
//   auto tasks = enqueue_download_from_links(engine, drive, pasted_text, std::nullopt);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/drive_client.h"
#include "engine/transfer_engine.h"

namespace zephlane {

inline constexpr const char* kNoDriveLinks = "Không nhận diện được link hoặc ID Google Drive hợp lệ.";

// Throws AppError InvalidInput when the text holds no id (nothing is sent) or when Drive
// answers 403 or 404 for one of them (the access text naming that id); any other lookup error
// as it is; then the download enqueue's errors. `target_dir` is passed on unchanged.
std::vector<TransferTask> enqueue_download_from_links(TransferEngine& engine, const drive::DriveClient& drive,
                                                      std::string_view raw_input,
                                                      const std::optional<std::string>& target_dir);

}  // namespace zephlane
