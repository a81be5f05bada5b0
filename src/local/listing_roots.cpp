/*
 * Builds the starting points in a set order: Home, then its Desktop, Documents and Downloads, then
 * the visible sub-folders of each media folder. Those volumes are sorted among themselves and
 * appended last. Every root is marked a folder with size 0 and no time, and its path is set
 * through set_local_path.
 */
#include "local/listing_roots.h"

#include <sys/stat.h>

#include "core/local_paths.h"
#include "core/utf8.h"
#include "local/dir_stream.h"
#include "local/name_order.h"

namespace zephlane {
namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LocalEntry root_entry(std::string name, const std::string& path) {
  LocalEntry root{std::move(name), {}, 0, std::nullopt, true};
  set_local_path(root, path);
  return root;
}

void add_volumes(const std::string& folder, std::vector<LocalEntry>& volumes) {
  DirStream dir(folder);
  // A read error ends this folder's volumes; those read so far stay.
  while (const dirent* entry = dir.next()) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.')) continue;
    const std::string path = folder + "/" + std::string(name);
    // stat follows links, so a link to a folder is offered as a volume, while a broken link or a
    // file is skipped.
    if (is_folder(path)) volumes.push_back(root_entry(utf8_lossy(name), path));
  }
}

}  // namespace

std::vector<LocalEntry> listing_roots(const ListingPlaces& places) {
  std::vector<LocalEntry> roots;
  if (places.home) {
    if (is_folder(*places.home)) roots.push_back(root_entry("Home", *places.home));
    for (const char* label : {"Desktop", "Documents", "Downloads"}) {
      const std::string path = join_local_path(*places.home, label);
      if (is_folder(path)) roots.push_back(root_entry(label, path));
    }
  }
  std::vector<LocalEntry> volumes;
  for (const std::string& folder : places.volume_folders) add_volumes(folder, volumes);
  // Every volume is a folder, so the folders-first rule would change nothing here.
  sort_local_entries(volumes, false);
  for (LocalEntry& volume : volumes) roots.push_back(std::move(volume));
  return roots;
}

}  // namespace zephlane
