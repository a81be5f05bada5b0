/*
 * Turns local paths into archive entry names by comparing paths component by component: a walked
 * entry loses its chosen folder's parent, so the folder's own name starts the entry, and a
 * directly chosen file keeps only its last component.
 */
#include "local/zip_entry_names.h"

#include <algorithm>

#include "core/local_paths.h"
#include "core/utf8.h"

namespace zephlane {

PathParts path_parts(std::string_view path) {
  const std::vector<std::string_view> parts = path_components(path);
  return PathParts(parts.begin(), parts.end());
}

PathParts walk_base(std::string_view folder) {
  PathParts parts = path_parts(folder);
  // With no components, or only the root, there is no parent to strip, so the base is empty and
  // the entries keep all their plain components; for "/home/u/Docs" the base is "/home/u".
  if (parts.empty() || (parts.size() == 1 && parts.front() == "/")) return {};
  parts.pop_back();
  return parts;
}

std::optional<std::string> walked_entry_name(const PathParts& base, std::string_view entry_path) {
  const PathParts parts = path_parts(entry_path);
  auto from = parts.begin();
  if (base.size() <= parts.size() && std::equal(base.begin(), base.end(), parts.begin())) from += base.size();
  std::string name;
  for (auto it = from; it != parts.end(); ++it) {
    if (!is_plain_name(*it)) continue;
    if (!name.empty()) name.push_back('/');
    name += utf8_lossy(*it);
  }
  if (name.empty()) return std::nullopt;
  return name;
}

std::string direct_file_entry_name(std::string_view path) {
  const auto name = last_path_name(path);
  return name && is_valid_utf8(*name) ? std::string(*name) : std::string("file");
}

}  // namespace zephlane
