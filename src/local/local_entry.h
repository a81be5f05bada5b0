// LocalEntry: one local file, folder or starting point as the page's local pane shows it; the
// rows of a listing, its starting points and the answer of a folder creation. Names and paths
// are UTF-8 text (invalid bytes as U+FFFD) exactly as they were built, never resolved.
//
//   LocalEntry entry{"Báo cáo", "/home/me/Báo cáo", 0, modified_ms(st.st_mtim), true};
//   Json json = local_entry_to_json(entry);  // {"name","path","size","modifiedMs","isDir"}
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
};

// Whole milliseconds since 1970-01-01T00:00:00Z, rounded down; none before that instant or past
// what the count can hold.
std::optional<std::int64_t> modified_ms(const timespec& time);

Json local_entry_to_json(const LocalEntry& entry);
Json local_entry_to_json(LocalEntry&& entry);

}  // namespace zephlane
