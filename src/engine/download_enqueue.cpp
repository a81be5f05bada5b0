#include "engine/download_enqueue.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "drive/drive_file.h"
#include "drive/listing.h"
#include "engine/enqueue_support.h"
#include "engine/safe_names.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

const std::size_t kPartialSuffixBytes = std::strlen(kPartialSuffix);

// A task that may still write its local path: all but completed ones (failed and cancelled
// downloads can be resumed). Skipped is an upload's end and never applies here.
bool may_still_write(const TransferTask& t) {
  return t.direction == TransferDirection::Download && t.status != TransferStatus::Completed &&
         t.status != TransferStatus::Skipped;
}

std::string path_key(const fs::path& path) {
  return path.lexically_normal().native();
}

// The local paths of downloads that may still write them, so a new download picks a free one.
// One book for the process: its mutex is held while a path is chosen and its task stored, so
// two enqueues running at once cannot pick the same path. Entries whose task is gone, removed
// or completed drop out as they are met.
class PathBook {
 public:
  static PathBook& get() {
    static PathBook book;
    return book;
  }

  std::mutex mutex;

  // Under `mutex`: forgets tasks that are gone and adds the engine's downloads the book has not
  // seen (those loaded at start-up).
  void learn(const TransferEngine& engine) {
    for (auto it = by_path_.begin(); it != by_path_.end();) {
      std::erase_if(it->second, [](const Holder& h) { return h.cell.expired(); });
      it = it->second.empty() ? by_path_.erase(it) : std::next(it);
    }
    for (const auto& [id, cell] : engine.snapshot()) {
      std::string key;
      {
        std::lock_guard lock(cell->mutex);
        if (cell->removed || !may_still_write(cell->task)) continue;
        key = path_key(cell->task.local_path);
      }
      add(engine, key, cell);
    }
  }

  // Under `mutex`.
  bool taken(const TransferEngine& engine, const std::string& key) {
    auto it = by_path_.find(key);
    if (it == by_path_.end()) return false;
    bool found = false;
    std::erase_if(it->second, [&](const Holder& h) {
      auto cell = h.cell.lock();
      if (!cell) return true;
      std::lock_guard lock(cell->mutex);
      if (cell->removed || !may_still_write(cell->task)) return true;
      if (h.engine == &engine) found = true;
      return false;
    });
    if (it->second.empty()) by_path_.erase(it);
    return found;
  }

  // Under `mutex`.
  void add(const TransferEngine& engine, const std::string& key, const std::shared_ptr<SharedTask>& cell) {
    auto& holders = by_path_[key];
    for (const auto& h : holders) {
      if (h.cell.lock() == cell) return;
    }
    holders.push_back({&engine, cell});
  }

 private:
  struct Holder {
    const TransferEngine* engine;
    std::weak_ptr<SharedTask> cell;
  };
  std::unordered_map<std::string, std::vector<Holder>> by_path_;
};

void make_directories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io(ec);
}

// create_download_task once the book knows the engine's downloads.
TransferTask create_known_download_task(TransferEngine& engine, const DownloadItemInput& item,
                                        const fs::path& target_dir, const AppSettings& settings) {
  const std::string file_name = download_file_name(item.name, item.mime_type);

  TransferTask t;
  t.id = new_task_id();
  t.direction = TransferDirection::Download;
  t.status = TransferStatus::Queued;
  t.drive_file_id = item.file_id;
  t.mime_type = item.mime_type;
  t.md5_checksum = item.md5_checksum;
  t.total_bytes = item.size;
  t.protocol = initial_protocol(settings);
  t.active_streams = settings.downloadStreams;
  t.chunk_size_bytes = 0;
  t.created_at = engine_now_ms(engine);
  t.updated_at = t.created_at;

  // Room for the partial file's suffix, so the download can always write it. A listed size of
  // 0 is read again when the download starts and may have grown by then, so it keeps the room
  // too; only an export is written straight into place.
  const std::size_t reserve = workspace_export_target(item.mime_type) ? 0 : kPartialSuffixBytes;
  PathBook& book = PathBook::get();
  std::shared_ptr<SharedTask> cell;
  {
    std::lock_guard lock(book.mutex);
    fs::path local;
    try {
      for (unsigned n = 0;; ++n) {
        t.file_name = fitted_file_name(target_dir, file_name, n, reserve);
        local = safe_join(target_dir, t.file_name, reserve);
        if (!book.taken(engine, path_key(local))) break;
      }
    } catch (const AppError& e) {
      // A path longer than the system takes fails this download alone, with the reason, and
      // the rest of the enqueue goes on.
      if (e.kind() != AppErrorKind::InvalidInput) throw;
      t.file_name = fitted_file_name(target_dir, file_name, 0, reserve);
      local = target_dir / t.file_name;
      t.status = TransferStatus::Failed;
      t.error_message = e.display();
    }
    t.local_path = local.native();
    cell = store_new_task(engine, t);
    book.add(engine, path_key(local), cell);
  }
  announce_new_task(engine, *cell);
  return t;
}

struct FolderWalk {
  TransferEngine& engine;
  std::vector<TransferTask>& created;
  std::unordered_set<std::string>& visited;
  // The local folders this call made, by path, and the Drive name each was made for.
  std::unordered_map<std::string, std::string> folder_names = {};
};

// The local folder of the Drive folder `name` inside `parent`, created. Two folders whose Drive
// names differ but whose safe, shortened names meet (names that share their first 255 bytes,
// "a:b" and "a?b") get folders of their own: the later one "name (n)", as a file would. One of
// the same name shares it, as the Drive tree reads by name. A path longer than the system takes
// is not created; it is handed on so that each file below fails alone with its own reason.
fs::path local_folder(FolderWalk& w, const fs::path& parent, const std::string& name) {
  const std::string safe = sanitize_file_name(name);
  fs::path dir;
  try {
    for (unsigned n = 0;; ++n) {
      dir = safe_join(parent, fitted_file_name(parent, safe, n));
      const auto [it, fresh] = w.folder_names.try_emplace(path_key(dir), name);
      if (fresh || it->second == name) break;
    }
  } catch (const AppError& e) {
    if (e.kind() != AppErrorKind::InvalidInput) throw;
    return parent / fitted_file_name(parent, safe, 0);
  }
  make_directories(dir);
  return dir;
}

void walk_folder(FolderWalk& w, const std::string& folder_id, const fs::path& local_dir, int depth) {
  if (depth > kMaxFolderDepth) return;
  if (!w.visited.insert(folder_id).second) return;
  const AppSettings settings = w.engine.settings();
  const auto children = drive::list_files(engine_drive(w.engine), folder_id, std::nullopt);
  for (const auto& child : children) {
    if (child.is_folder) {
      const fs::path dir = local_folder(w, local_dir, child.name);
      walk_folder(w, child.id, dir, depth + 1);
    } else {
      const DownloadItemInput item{child.id,        child.name,         child.size,
                                   child.mime_type, child.md5_checksum, false};
      w.created.push_back(create_known_download_task(w.engine, item, local_dir, settings));
    }
  }
}

}  // namespace

std::vector<DownloadItemInput> read_download_items(const Json& value) {
  if (!value.is_array()) throw JsonError("invalid type: " + json::describe(value) + ", expected a sequence");
  std::vector<DownloadItemInput> items;
  items.reserve(value.size());
  for (const Json& item : value) items.push_back(read_download_item(item));
  return items;
}

DownloadItemInput read_download_item(const Json& value) {
  json::RecordReader r(value, "DownloadItemInput",
                       {"fileId", "name", "size", "mimeType", "md5Checksum", "isFolder"});
  DownloadItemInput item;
  item.file_id = r.string("fileId");
  item.name = r.string("name");
  item.size = r.unsigned_int("size", UINT64_MAX, "u64");
  item.mime_type = r.string("mimeType");
  item.md5_checksum = r.optional_string("md5Checksum");
  item.is_folder = r.boolean("isFolder");
  return item;
}

std::vector<TransferTask> enqueue_download_items(TransferEngine& engine,
                                                 const std::vector<DownloadItemInput>& items,
                                                 const std::optional<std::string>& target_dir) {
  // A pseudo id ("root" too) names a view, never an item that can be downloaded.
  for (const auto& item : items) drive::validate_drive_id(item.file_id, false);
  const AppSettings settings = engine.settings();
  const fs::path target = target_dir ? fs::path(*target_dir) : fs::path(settings.downloadDir);
  make_directories(target);
  {
    PathBook& book = PathBook::get();
    std::lock_guard lock(book.mutex);
    book.learn(engine);
  }
  std::vector<TransferTask> created;
  std::unordered_set<std::string> visited;
  FolderWalk walk{engine, created, visited};
  for (const auto& item : items) {
    if (item.is_folder) {
      const fs::path dir = local_folder(walk, target, item.name);
      walk_folder(walk, item.file_id, dir, 0);
    } else {
      created.push_back(create_known_download_task(engine, item, target, settings));
    }
  }
  engine.wake.notify();
  return created;
}

void enqueue_drive_folder(TransferEngine& engine, std::vector<TransferTask>& created,
                          std::unordered_set<std::string>& visited, const std::string& folder_id,
                          const fs::path& local_dir, int depth) {
  {
    PathBook& book = PathBook::get();
    std::lock_guard lock(book.mutex);
    book.learn(engine);
  }
  FolderWalk walk{engine, created, visited};
  walk_folder(walk, folder_id, local_dir, depth);
}

TransferTask create_download_task(TransferEngine& engine, const DownloadItemInput& item,
                                  const fs::path& target_dir, const AppSettings& settings) {
  {
    PathBook& book = PathBook::get();
    std::lock_guard lock(book.mutex);
    book.learn(engine);
  }
  return create_known_download_task(engine, item, target_dir, settings);
}

}  // namespace zephlane
