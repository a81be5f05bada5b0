#include "workers/temp_archive.h"

namespace zephlane {

void cleanup_temp_archive(const std::filesystem::path& temp_archives_dir, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  if (temp_archives_dir.empty()) return;
  const fs::path job_dir = path.parent_path();
  const fs::path grandparent = job_dir.parent_path();
  if (job_dir.empty() || grandparent.empty() || grandparent.filename() != kTempArchivesDir) return;
  std::error_code ec;
  // Compared as the file system sees them, so a link or ".." cannot lead the removal elsewhere.
  const fs::path own = fs::canonical(temp_archives_dir, ec);
  if (ec) return;
  const fs::path found = fs::canonical(grandparent, ec);
  if (ec || found != own || fs::is_symlink(job_dir, ec) || fs::is_symlink(path, ec)) return;
  fs::remove(path, ec);
  if (fs::is_empty(job_dir, ec) && !ec) fs::remove(job_dir, ec);
}

}  // namespace zephlane
