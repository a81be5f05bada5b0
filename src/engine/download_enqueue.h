// Download enqueue: Drive items become queued download tasks. A file becomes one task whose
// local path is its safe name inside the target folder; a folder becomes a local folder whose
// Drive contents are listed and enqueued the same way, depth first, down to 64 levels below
// the selected folder, so the local tree mirrors the Drive tree. A Google Workspace document
// gets the extension of the format it is exported in. Two downloads that can still run never
// share a local path: a later one gets "name (n).ext"; two sibling folders of different Drive
// names never share a local folder. The downloader moves the bytes later.
//
//   auto tasks = enqueue_download_items(engine, {read_download_item(json)}, "/home/u/Downloads");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/json_read.h"
#include "engine/transfer_engine.h"

namespace zephlane {

// Folders this many levels below a selected folder are created but not listed.
inline constexpr int kMaxFolderDepth = 64;

// One selected Drive item, as the page sends it.
struct DownloadItemInput {
  std::string file_id;
  std::string name;
  std::uint64_t size = 0;  // 0 when Drive reports none (Workspace documents)
  std::string mime_type;
  std::optional<std::string> md5_checksum;
  bool is_folder = false;
};

// An object with fileId, name, size, mimeType, md5Checksum (optional, null allowed) and
// isFolder, or an array of those six values in that order. Throws JsonError.
DownloadItemInput read_download_item(const Json& value);
// An array of such items. Throws JsonError.
std::vector<DownloadItemInput> read_download_items(const Json& value);

// Creates the target folder (default: the settings' downloadDir), then handles the items in
// order: a file becomes a task, a folder a local folder with its contents enqueued. A file
// whose local path would be longer than the system takes becomes a failed task carrying the
// reason, and the rest goes on. Notifies engine.wake once at the end. Returns the new tasks in
// creation order. Throws AppError: InvalidInput for an item id that names no item (a pseudo id
// such as "root" or "trash", or a malformed one; checked before anything is done), Io for a
// folder that cannot be created, the listing's error, or the row write's error; tasks made
// before it stay queued, and nothing is woken.
std::vector<TransferTask> enqueue_download_items(TransferEngine& engine,
                                                 const std::vector<DownloadItemInput>& items,
                                                 const std::optional<std::string>& target_dir);

// Lists the Drive folder and enqueues its contents into `local_dir`, recursing into sub-folders
// (each listed once per call: `visited`). A depth above kMaxFolderDepth does nothing.
void enqueue_drive_folder(TransferEngine& engine, std::vector<TransferTask>& created,
                          std::unordered_set<std::string>& visited, const std::string& folder_id,
                          const std::filesystem::path& local_dir, int depth);

// One queued download of `item` into `target_dir`: stored, in the task map and announced.
TransferTask create_download_task(TransferEngine& engine, const DownloadItemInput& item,
                                  const std::filesystem::path& target_dir, const AppSettings& settings);

}  // namespace zephlane
