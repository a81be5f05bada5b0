// LocalEntry: one local file, folder or starting point as the page's local pane shows it; the
// rows of a listing, its starting points and the answer of a folder creation. Names and paths
// are UTF-8 text (invalid bytes as U+FFFD) exactly as they were built, never resolved.
//
// Such a lossy path may be the text of another entry's path, or of none: every entry also
// carries a key unique within its listing, and a lossy one is marked so that the page never
// acts on a file through it.
//
//   LocalEntry entry{"Báo cáo", "/home/me/Báo cáo", 0, modified_ms(st.st_mtim), true};
//   Json json = local_entry_to_json(entry);
//   // {"name","path","size","modifiedMs","isDir","key","lossy"}
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_read.h"

namespace zephlane {

struct LocalEntry {
  std::string name;
  std::string path;
  std::uint64_t size = 0;  // 0 for folders and starting points
  std::optional<std::int64_t> modified_ms;
  bool is_dir = false;
  // The path's own bytes when they are not UTF-8 (then `path` does not name this entry); empty
  // otherwise.
  std::string raw_path;
};

// `path` made from the bytes `raw`, which are kept when the text cannot carry them.
void set_local_path(LocalEntry& entry, std::string_view raw);

// Whole milliseconds since 1970-01-01T00:00:00Z, rounded down; none before that instant or past
// what the count can hold.
std::optional<std::int64_t> modified_ms(const timespec& time);

Json local_entry_to_json(const LocalEntry& entry);
Json local_entry_to_json(LocalEntry&& entry);

}  // namespace zephlane
