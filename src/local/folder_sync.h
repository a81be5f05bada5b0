// Folder sync: mirrors one local folder tree into one Drive folder, one way and additively.
// Depth first in byte order of the names, each local sub-folder is matched with the Drive
// folder of that name (found or created) and each local file is either counted as present (a
// Drive file of that name and size is there) or queued as an upload task. It moves no bytes
// and never deletes, renames or overwrites; the engine's scheduler runs the uploads after one
// wake at the end. One Drive listing per folder visited, no per-file requests.
//
//   SyncResult r = sync_local_folder_to_drive(engine, "/home/u/Photos", "root");
//   // r.queued_count tasks were queued, r.skipped_count files were already on Drive
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "engine/transfer_engine.h"

namespace zephlane {

// The deepest level whose contents are looked at (the chosen folder is level 0). A folder one
// level deeper still gets its Drive folder from its parent's pass.
inline constexpr unsigned SYNC_MAX_DEPTH = 64;

// One usable entry of a scanned local folder.
struct LocalScanEntry {
  std::filesystem::path path;  // the folder's path joined with the raw name
  std::string name;            // UTF-8, invalid sequences as U+FFFD
  bool is_dir = false;
  std::uint64_t size = 0;  // the entry's own length, links not followed; 0 for folders

  bool operator==(const LocalScanEntry&) const = default;
};

struct SyncResult {
  std::uint64_t queued_count = 0;
  std::uint64_t skipped_count = 0;

  bool operator==(const SyncResult&) const = default;
};

// {"queuedCount", "skippedCount"}, in that order.
Json sync_result_to_json(const SyncResult& result);

// The folders and regular files of one folder, sorted by name in byte order (stable). Hidden
// names, links, special files and entries whose metadata cannot be read are left out.
// Blocking. Throws AppError Io when the folder cannot be opened.
std::vector<LocalScanEntry> scan_local_dir(const std::filesystem::path& local_dir);

// One local folder and its Drive counterpart, then each sub-folder the same way (depth + 1);
// nothing at all below SYNC_MAX_DEPTH. `queued` and `skipped` are the run's counters. Throws the
// first AppError met (a listing, a folder lookup or create, a scan, a task creation); what was
// queued or created before it stays.
void sync_folder(TransferEngine& engine, const std::filesystem::path& local_dir,
                 const std::string& drive_folder_id, std::uint64_t& queued, std::uint64_t& skipped,
                 unsigned depth);

// The command's work: checks that `local_dir` itself is a directory (a link to one is not),
// syncs it into `drive_parent_id` and wakes the scheduler once when anything was queued.
// Throws AppError: InvalidInput for a parent that cannot take items (a view such as "trash"),
// Io when `local_dir` cannot be read, InvalidInput "Đường dẫn đồng bộ phải là một thư mục hợp
// lệ." when it is not a directory (no Drive request in these cases), else sync_folder's error,
// in which case nothing is woken.
SyncResult sync_local_folder_to_drive(TransferEngine& engine, const std::string& local_dir,
                                      const std::string& drive_parent_id);

}  // namespace zephlane
