/*
 * Turns pasted text into download tasks. Each Drive id found is looked up in turn, and the files
 * are passed to enqueue_download_items only if every lookup succeeds.
 */
#include "engine/link_enqueue.h"

#include "drive/file_lookup.h"
#include "engine/download_enqueue.h"
#include "engine/drive_links.h"

namespace zephlane {
namespace {

AppError no_access(const std::string& id) {
  return AppError::invalid_input("Không truy cập được link Google Drive (ID: " + id +
                                 "). Hãy kiểm tra quyền chia sẻ 'Bất kỳ ai có đường liên kết' hoặc quyền tài "
                                 "khoản của bạn.");
}

}  // namespace

std::vector<TransferTask> enqueue_download_from_links(TransferEngine& engine, const drive::DriveClient& drive,
                                                      std::string_view raw_input,
                                                      const std::optional<std::string>& target_dir) {
  const std::vector<DriveLink> links = parse_drive_links(raw_input);
  // Text with no id fails before any request is made.
  if (links.empty()) throw AppError::invalid_input(kNoDriveLinks);
  std::vector<DownloadItemInput> items;
  for (const auto& link : links) {
    drive::DriveFile file;
    try {
      file = drive::get_file(drive, link.id, link.resource_key);
    } catch (const AppError& e) {
      // A 403 or 404 becomes an invalid-input error naming the id. Other errors pass through
      // unchanged, and any one of them stops the whole batch.
      if (e.kind() == AppErrorKind::DriveApi && (e.status() == 403 || e.status() == 404))
        throw no_access(link.id);
      throw;
    }
    // The resource key only opens the lookup; the download fetches the file by its id.
    items.push_back({file.id, file.name, file.size, file.mime_type, file.md5_checksum, file.is_folder});
  }
  // Items go in the order parse_drive_links returned them.
  return enqueue_download_items(engine, items, target_dir);
}

}  // namespace zephlane
