#include "local/local_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/error.h"
#include "core/local_paths.h"
#include "core/utf8.h"
#include "local/dir_stream.h"
#include "local/listing_roots.h"
#include "local/name_order.h"

namespace zephlane {
namespace {

// An entry's own status (links not followed) into its fields; false when it cannot be read.
bool read_status(int folder_fd, LocalEntry& entry) {
  struct stat st {};
  if (::fstatat(folder_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  entry.is_dir = S_ISDIR(st.st_mode);
  entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
  entry.modified_ms = modified_ms(st.st_mtim);
  return true;
}

// One status per entry. A large folder's calls are spread over a few threads: each call waits
// on the kernel, and a folder of 100,000 entries otherwise spends most of its listing here.
std::vector<char> read_statuses(int folder_fd, std::vector<LocalEntry>& entries) {
  std::vector<char> read(entries.size(), 0);
  auto run = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) read[i] = read_status(folder_fd, entries[i]);
  };
  constexpr std::size_t kEntriesPerThread = 4096;
  const std::size_t threads =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8,
                             (entries.size() + kEntriesPerThread - 1) / kEntriesPerThread});
  const std::size_t share = threads > 1 ? (entries.size() + threads - 1) / threads : entries.size();
  std::vector<std::jthread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    workers.emplace_back(run, std::min(entries.size(), t * share), std::min(entries.size(), (t + 1) * share));
  }
  run(0, share);
  workers.clear();  // joins
  return read;
}

// Room for the folder's entries, guessed from the folder's own size (at least 12 bytes a name
// on the common file systems). Untouched room costs no memory, while growing a large listing
// step by step touches each step's copy.
std::size_t capacity_hint(int folder_fd) {
  struct stat st {};
  if (::fstat(folder_fd, &st) != 0 || st.st_size <= 0) return 64;
  return std::min<std::size_t>(static_cast<std::size_t>(st.st_size) / 16 + 64, std::size_t{1} << 18);
}

// The folder's entries in the order the file system returns them; an entry whose own status
// fails is left out.
std::vector<LocalEntry> read_entries(const std::string& folder, const std::string& folder_text,
                                     bool show_hidden) {
  DirStream dir(folder);
  if (!dir.is_open()) throw AppError::io_errno(dir.error());
  const int fd = dir.fd();
  std::vector<LocalEntry> entries;
  entries.reserve(capacity_hint(fd));
  while (const dirent* entry = dir.next()) {
    const std::string_view name = entry->d_name;
    if (!show_hidden && name.starts_with('.')) continue;
    entries.emplace_back().name = name;  // raw bytes until the status is read
  }
  if (dir.error()) throw AppError::io_errno(dir.error());
  const std::vector<char> read = read_statuses(fd, entries);

  const std::string prefix = join_local_path(folder_text, "");
  // The same as bytes, kept by the entries whose path the text cannot carry.
  const std::string raw_prefix = join_local_path(folder, "");
  const bool folder_is_text = raw_prefix == prefix;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!read[i]) continue;
    LocalEntry& out = entries[kept++];
    if (&out != &entries[i]) out = std::move(entries[i]);
    const bool name_is_text = is_valid_utf8(out.name);
    if (!name_is_text || !folder_is_text) out.raw_path = raw_prefix + out.name;
    if (!name_is_text) out.name = utf8_lossy(out.name);
    out.path.reserve(prefix.size() + out.name.size());
    out.path.append(prefix).append(out.name);
  }
  entries.resize(kept);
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
  // A NUL byte inside names no folder the system could be asked about.
  if (folder.find('\0') != std::string::npos || ::stat(folder.c_str(), &st) != 0) {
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
