// DirWalker: lists a folder tree one entry at a time, the way the archive builder takes it in:
// the root first, then depth first with each folder before its contents, each folder's entries
// in the order the file system lists them. Symbolic links are reported as links, never
// followed; folders on other mounts are entered like any other. A folder that cannot be read,
// or an entry that cannot be examined, comes out as an error entry and the walk goes on.
// Each folder is read whole before its entries are handed out and stays open while they are:
// a sub-folder is opened relative to it, never through a link, so one put in place of a listed
// folder is not followed. The walk holds one descriptor per level of the folder it is in; a
// folder met when the process has none left comes out as an error entry, as an unreadable one.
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

#include "local/dir_stream.h"

namespace zephlane {

struct WalkEntry {
  std::filesystem::path path;
  // The names below the root, joined with "/": "Sub/a.txt"; empty for the root itself.
  std::string relative;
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
    DirStream folder;  // kept open: its sub-folders are opened relative to it
    std::vector<WalkEntry> entries;
    std::size_t next = 0;
  };

  // Reads the folder into a new listing; an error entry when it cannot be opened or read.
  std::optional<WalkEntry> open_folder(const WalkEntry& folder);

  std::filesystem::path root_;
  bool started_ = false;
  // The folder yielded last, entered on the next call.
  std::optional<WalkEntry> pending_folder_;
  std::vector<Listing> stack_;
};

}  // namespace zephlane
