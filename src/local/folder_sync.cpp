#include "local/folder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "core/error.h"
#include "core/utf8.h"
#include "drive/drive_file.h"
#include "drive/folders.h"
#include "drive/listing.h"
#include "engine/enqueue_support.h"
#include "engine/upload_enqueue.h"
#include "local/dir_stream.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

// The Drive folder's children by name; the first item of a name in the listing's order wins.
struct DriveNameTables {
  std::unordered_map<std::string, std::string> folder_ids_by_name;
  std::unordered_map<std::string, std::uint64_t> file_sizes_by_name;
};

DriveNameTables name_tables(const std::vector<drive::DriveFile>& listing) {
  DriveNameTables tables;
  for (const auto& item : listing) {
    if (item.is_folder) {
      tables.folder_ids_by_name.emplace(item.name, item.id);
    } else {
      tables.file_sizes_by_name.emplace(item.name, item.size);
    }
  }
  return tables;
}

// A fault inside the scan that is not one of ours is reported as the scan having failed, not
// passed through as an unexplained exception.
std::vector<LocalScanEntry> scan_for_sync(const fs::path& local_dir) {
  try {
    return scan_local_dir(local_dir);
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw AppError::invalid_input(std::string("Lỗi đọc thư mục đồng bộ: ") + e.what());
  }
}

// The Drive folder a local sub-folder goes into. Drive may hold a file of that name, which the
// lookup returns; uploads into a file would fail, so a folder is made beside it.
std::string drive_folder_for(const drive::DriveClient& client, const std::string& name,
                             const std::string& parent_id) {
  drive::DriveFile folder = drive::find_or_create_folder(client, name, parent_id);
  if (!folder.is_folder) folder = drive::create_folder(client, name, parent_id);
  return folder.id;
}

}  // namespace

Json sync_result_to_json(const SyncResult& result) {
  Json out = Json::object();
  out["queuedCount"] = result.queued_count;
  out["skippedCount"] = result.skipped_count;
  return out;
}

std::vector<LocalScanEntry> scan_local_dir(const fs::path& local_dir) {
  DirStream dir(local_dir);
  if (!dir.is_open()) throw AppError::io_errno(dir.error());
  const int fd = dir.fd();

  // An entry that cannot be read is passed over, and so is the rest after a read failure.
  std::vector<LocalScanEntry> entries;
  while (const dirent* entry = dir.next()) {
    const std::string_view raw = entry->d_name;
    if (raw.starts_with('.')) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      entries.push_back({local_dir / raw, utf8_lossy(raw), true, 0});
    } else if (S_ISREG(info.st_mode)) {
      entries.push_back({local_dir / raw, utf8_lossy(raw), false, static_cast<std::uint64_t>(info.st_size)});
    }
  }
  // std::string compares as unsigned bytes, shorter first on a common prefix.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LocalScanEntry& a, const LocalScanEntry& b) { return a.name < b.name; });
  return entries;
}

void sync_folder(TransferEngine& engine, const fs::path& local_dir, const std::string& drive_folder_id,
                 std::uint64_t& queued, std::uint64_t& skipped, unsigned depth) {
  if (depth > SYNC_MAX_DEPTH) return;
  const drive::DriveClient& client = engine_drive(engine);
  const DriveNameTables tables = name_tables(drive::list_files(client, drive_folder_id, std::nullopt));

  for (const auto& entry : scan_for_sync(local_dir)) {
    if (entry.is_dir) {
      const auto known = tables.folder_ids_by_name.find(entry.name);
      const std::string folder_id = known != tables.folder_ids_by_name.end()
                                        ? known->second
                                        : drive_folder_for(client, entry.name, drive_folder_id);
      sync_folder(engine, entry.path, folder_id, queued, skipped, depth + 1);
      continue;
    }
    const auto on_drive = tables.file_sizes_by_name.find(entry.name);
    if (on_drive != tables.file_sizes_by_name.end() && on_drive->second == entry.size) {
      ++skipped;
      continue;
    }
    create_upload_task(engine, entry.path, drive_folder_id);
    ++queued;
  }
}

SyncResult sync_local_folder_to_drive(TransferEngine& engine, const std::string& local_dir,
                                      const std::string& drive_parent_id) {
  drive::validate_drive_destination(drive_parent_id);
  struct stat info {};
  if (::lstat(local_dir.c_str(), &info) != 0) throw AppError::io_errno(errno);
  if (!S_ISDIR(info.st_mode)) {
    throw AppError::invalid_input("Đường dẫn đồng bộ phải là một thư mục hợp lệ.");
  }
  std::uint64_t queued = 0;
  std::uint64_t skipped = 0;
  sync_folder(engine, local_dir, drive_parent_id, queued, skipped, 0);
  if (queued > 0) engine.wake.notify();
  return {queued, skipped};
}

}  // namespace zephlane
