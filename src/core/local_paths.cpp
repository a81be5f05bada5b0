/*
 * Splits paths into views of the original text, so lexical_parent can cut that text right after
 * the second-to-last component and keep the caller's spelling; the other helpers inspect
 * components or join text.
 */
#include "core/local_paths.h"

#include <vector>

namespace zephlane {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // A leading slash becomes the root component "/"; every later slash is only a separator.
  if (path.starts_with('/')) {
    out.push_back(path.substr(0, 1));
    pos = 1;
  }
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    // Only a leading "." means something: "./a" is relative to here, "a/./b" is "a/b".
    if (!part.empty() && (part != "." || pos == 0)) out.push_back(part);
    pos = end + 1;
  }
  return out;
}

bool is_plain_name(std::string_view component) {
  return component != "/" && component != "." && component != "..";
}

std::optional<std::string> lexical_parent(std::string_view path) {
  const std::vector<std::string_view> parts = path_components(path);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  // A single name has the empty path as parent: "a" gives "".
  if (parts.size() == 1) return std::string();
  const std::string_view before = parts[parts.size() - 2];
  // The cut falls at the end of the second-to-last view: "/Users/me/" splits into "/", "Users",
  // "me", so the text through "Users" gives "/Users".
  return std::string(path.substr(0, static_cast<std::size_t>(before.data() - path.data()) + before.size()));
}

std::string join_local_path(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (!folder.empty() && !folder.ends_with('/')) out.push_back('/');
  out.append(name);
  return out;
}

std::optional<std::string_view> last_path_name(std::string_view path) {
  const std::vector<std::string_view> parts = path_components(path);
  if (parts.empty() || !is_plain_name(parts.back())) return std::nullopt;
  return parts.back();
}

}  // namespace zephlane
