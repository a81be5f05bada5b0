// Where a zip job writes its archive. A kept archive goes into the user's folder under a name
// no entry there holds yet ("photos (2).zip"); the name is reserved by creating the empty file
// at once, without following a link, so a kept archive never overwrites a file, never writes
// through a link (a dangling one counts as taken) and two jobs never pick one name.
//
//   ReservedArchive target = unique_archive_path("/home/u/Downloads", "photos.zip");
//   ... build into target.path ...;  release_reservation(target) when the build fails early
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephlane {

// The user's archive name, trimmed and checked, as a file name: kept when it ends in ".zip"
// in any letter case, else with ".zip" appended.
std::string archive_file_name(std::string_view trimmed_name);

struct ReservedArchive {
  std::filesystem::path path;
  // The empty file created for the name; none when the folder refused the creation for any
  // reason but a taken name (the build then meets that reason itself).
  std::optional<std::pair<dev_t, ino_t>> reserved;
};

// `name` in `folder`, else "stem (n).ext" for n = 1..9999, else "stem-<uuid>.ext".
ReservedArchive unique_archive_path(const std::filesystem::path& folder, const std::string& name);

// Removes the reserved file if it is still the same empty file: for a build that ended
// before it opened the archive.
void release_reservation(const ReservedArchive& target);

}  // namespace zephlane
