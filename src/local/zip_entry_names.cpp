#include "local/zip_entry_names.h"

#include <algorithm>

#include "core/utf8.h"

namespace zephlane {

PathParts path_parts(std::string_view path) {
  PathParts parts;
  if (path.starts_with('/')) parts.emplace_back("/");
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(at, end - at);
    const bool leading_dot = piece == "." && at == 0;
    if (!piece.empty() && (piece != "." || leading_dot)) parts.emplace_back(piece);
    at = end + 1;
  }
  return parts;
}

PathParts walk_base(std::string_view folder) {
  PathParts parts = path_parts(folder);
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
    if (*it == "/" || *it == "." || *it == "..") continue;
    if (!name.empty()) name.push_back('/');
    name += utf8_lossy(*it);
  }
  if (name.empty()) return std::nullopt;
  return name;
}

std::string direct_file_entry_name(std::string_view path) {
  const PathParts parts = path_parts(path);
  if (parts.empty()) return "file";
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == ".." || !is_valid_utf8(last)) return "file";
  return last;
}

}  // namespace zephlane
