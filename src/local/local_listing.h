// The local pane's view of one folder: its entries in display order (folders first, then by
// lower-cased name), its lexical parent for the "up" step, the home folder and the starting
// points. Every call reads the disk afresh and keeps nothing.
//
//   LocalListing listing = list_local_files("  /tmp  ", false);   // currentPath "/tmp"
//   Json json = local_listing_to_json(std::move(listing));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "local/listing_places.h"
#include "local/local_entry.h"

namespace zephlane {

struct LocalListing {
  std::string current_path;                // the trimmed argument, or the home path; never resolved
  std::optional<std::string> parent_path;  // lexical parent of current_path
  std::string home_path;                   // "." without a home folder
  std::vector<LocalEntry> roots;
  std::vector<LocalEntry> entries;
};

// Lists `path` (Unicode white space trimmed; absent or blank: the home folder, else ".").
// Throws AppError InvalidInput "Thư mục không tồn tại: {}" when the path's status fails,
// "Đường dẫn không phải là thư mục: {}" when it is not a folder, and Io when the folder cannot
// be opened or read. Entries whose own status fails are left out; hidden ones (a leading ".")
// unless `show_hidden`.
LocalListing list_local_files(const std::optional<std::string>& path, bool show_hidden,
                              const ListingPlaces& places = ListingPlaces::from_environment());

// {"currentPath","parentPath","homePath","roots","entries"}.
Json local_listing_to_json(LocalListing&& listing);

}  // namespace zephlane
