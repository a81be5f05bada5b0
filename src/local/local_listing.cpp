#include "local/local_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/error.h"
#include "core/utf8.h"
#include "local/listing_roots.h"
#include "local/local_paths.h"
#include "local/name_order.h"

namespace zephlane {
namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// The folder's entries as the file system returns them; each entry's own status (links not
// followed), and an entry whose status fails is left out.
std::vector<LocalEntry> read_entries(const std::string& folder, const std::string& folder_text,
                                     bool show_hidden) {
  DirHandle dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) throw AppError::io_errno(errno);
  const int fd = ::dirfd(dir.get());
  const std::string prefix = join_local_path(folder_text, "");
  std::vector<LocalEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) throw AppError::io_errno(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!show_hidden && name.starts_with('.')) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    LocalEntry& out = entries.emplace_back();
    out.name = is_valid_utf8(name) ? std::string(name) : utf8_lossy(name);
    out.path = prefix + out.name;
    out.is_dir = S_ISDIR(st.st_mode);
    out.size = out.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.modified_ms = modified_ms(st.st_mtim);
  }
  return entries;
}

Json entries_to_json(std::vector<LocalEntry>&& entries) {
  Json array(Json::value_t::array);
  auto& items = array.get_ref<Json::array_t&>();
  items.reserve(entries.size());
  for (LocalEntry& entry : entries) items.push_back(local_entry_to_json(std::move(entry)));
  return array;
}

}  // namespace

LocalListing list_local_files(const std::optional<std::string>& path, bool show_hidden,
                              const ListingPlaces& places) {
  LocalListing listing;
  listing.home_path = places.home ? utf8_lossy(*places.home) : ".";
  const std::string trimmed = path ? trim_unicode_space(*path) : std::string();
  // The folder as bytes for the file system (a home path need not be UTF-8) and as text.
  const std::string folder = !trimmed.empty() ? trimmed : places.home.value_or(".");
  listing.current_path = utf8_lossy(folder);

  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    throw AppError::invalid_input("Thư mục không tồn tại: " + listing.current_path);
  }
  if (!S_ISDIR(st.st_mode)) {
    throw AppError::invalid_input("Đường dẫn không phải là thư mục: " + listing.current_path);
  }
  listing.entries = read_entries(folder, listing.current_path, show_hidden);
  sort_local_entries(listing.entries, true);
  listing.parent_path = lexical_parent(listing.current_path);
  listing.roots = listing_roots(places);
  return listing;
}

Json local_listing_to_json(LocalListing&& listing) {
  Json json(Json::value_t::object);
  auto& slots = static_cast<Json::object_t::Container&>(json.get_ref<Json::object_t&>());
  slots.reserve(5);
  slots.emplace_back("currentPath", std::move(listing.current_path));
  slots.emplace_back("parentPath",
                     listing.parent_path ? Json(std::move(*listing.parent_path)) : Json(nullptr));
  slots.emplace_back("homePath", std::move(listing.home_path));
  slots.emplace_back("roots", entries_to_json(std::move(listing.roots)));
  slots.emplace_back("entries", entries_to_json(std::move(listing.entries)));
  return json;
}

}  // namespace zephlane
