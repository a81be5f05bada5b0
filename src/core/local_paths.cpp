#include "local/local_paths.h"

#include <vector>

namespace zephlane {
namespace {

enum class ComponentKind { Root, CurDir, ParentDir, Name };

struct Component {
  ComponentKind kind;
  std::size_t begin;
  std::size_t end;  // one past the component's last byte
};

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t pos = 0;
  if (path.starts_with('/')) {
    out.push_back({ComponentKind::Root, 0, 1});
    pos = 1;
  }
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (part == ".") {
      // Only a leading "." means something: "./a" is relative to here, "a/./b" is "a/b".
      if (pos == 0) out.push_back({ComponentKind::CurDir, pos, end});
    } else if (part == "..") {
      out.push_back({ComponentKind::ParentDir, pos, end});
    } else if (!part.empty()) {
      out.push_back({ComponentKind::Name, pos, end});
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> lexical_parent(std::string_view path) {
  const std::vector<Component> parts = components(path);
  if (parts.empty() || parts.back().kind == ComponentKind::Root) return std::nullopt;
  if (parts.size() == 1) return std::string();
  return std::string(path.substr(0, parts[parts.size() - 2].end));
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
  const std::vector<Component> parts = components(path);
  if (parts.empty() || parts.back().kind != ComponentKind::Name) return std::nullopt;
  return path.substr(parts.back().begin, parts.back().end - parts.back().begin);
}

}  // namespace zephlane
