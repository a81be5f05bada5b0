// DirWalker: lists a folder tree one entry at a time, the way the archive builder takes it in:
// the root first, then depth first with each folder before its contents, each folder's entries
// in the order the file system lists them. Symbolic links are reported as links, never
// followed; folders on other mounts are entered like any other. A folder that cannot be read,
// or an entry that cannot be examined, comes out as an error entry and the walk goes on.
// Each folder is read whole and closed before its entries are handed out, so a deep tree holds
// no descriptors open.
//
//   DirWalker walk("/home/u/Docs");
//   while (auto entry = walk.next()) {
//     if (entry->error) continue;
//     if (entry->type == std::filesystem::file_type::regular) use(entry->path, entry->metadata());
//   }
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zephlane {

struct WalkEntry {
  std::filesystem::path path;
  // The entry's own type, as lstat sees it; `none` for an error entry.
  std::filesystem::file_type type = std::filesystem::file_type::none;
  // Set on an error entry: the folder at `path` could not be read, or the entry not examined.
  std::error_code error;

  // The entry's own metadata (lstat), read on request.
  std::optional<struct stat> metadata() const;
};

class DirWalker {
 public:
  explicit DirWalker(std::filesystem::path root);

  // The next entry, or nothing when the walk is over.
  std::optional<WalkEntry> next();

 private:
  struct Listing {
    std::vector<WalkEntry> entries;
    std::size_t next = 0;
  };

  // Reads the folder at `path` into a new listing; an error entry when it cannot be read.
  std::optional<WalkEntry> open_folder(const std::filesystem::path& path);

  std::filesystem::path root_;
  bool started_ = false;
  // The folder yielded last, entered on the next call.
  std::optional<std::filesystem::path> pending_folder_;
  std::vector<Listing> stack_;
};

}  // namespace zephlane
