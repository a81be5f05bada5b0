#include "local/temp_archive_sweep.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "local/dir_stream.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

// The names of the folders the rows' files sit in; none when the rows cannot be read. Job
// folders are named by unique job ids, so the name alone ties a row to its folder however the
// data folder's path was spelled when the row was written.
std::optional<std::unordered_set<std::string>> referenced_folders(Database& db) {
  try {
    return db.with_lock([](sqlite3* conn) {
      std::unordered_set<std::string> folders;
      Statement select(conn, "SELECT local_path FROM transfers");
      while (select.step()) {
        folders.insert(fs::path(select.text(0)).lexically_normal().parent_path().filename().native());
      }
      return folders;
    });
  } catch (...) {
    return std::nullopt;
  }
}

bool changed_before(const struct stat& st, std::chrono::system_clock::time_point when) {
  const auto changed =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return changed < when;
}

}  // namespace

void sweep_temp_archives(const fs::path& temp_archives_dir, Database& db,
                         std::chrono::system_clock::time_point process_start) {
  const auto referenced = referenced_folders(db);
  if (!referenced) return;
  // A link in place of the folder fails here rather than being followed.
  const int fd = ::open(temp_archives_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DirStream dir = DirStream::adopt(fd);
  std::vector<fs::path> stale;
  while (const dirent* entry = dir.next()) {
    const std::string name = entry->d_name;
    struct stat st {};
    if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (referenced->count(name) || !changed_before(st, process_start)) continue;
    stale.push_back(temp_archives_dir / name);
  }
  for (const fs::path& job : stale) {
    std::error_code ec;
    fs::remove_all(job, ec);  // removes links inside as links, never what they point to
  }
}

}  // namespace zephlane
