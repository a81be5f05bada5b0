// Lexical rules for local paths: those the page sends and gets back, and the names uploads
// take. Paths go to the page as they were built, never resolved, so the "up" step, the joining
// of a folder and a name and the last name of a path are computed on the text alone, without
// asking the file system:
//
//   lexical_parent("/Users/me/")      -> "/Users"
//   lexical_parent("/")               -> none
//   join_local_path("/Users/me/", "x") -> "/Users/me/x"
//   last_path_name("a/b.png/.")       -> "b.png"
//
// A path splits at "/"; empty components (repeated or trailing "/") and "." components other
// than a leading one are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlane {

// The components as views into `path`: "/" for a root, "." only as the leading one, then the
// names and "..", in order.
std::vector<std::string_view> path_components(std::string_view path);
// A component that is neither the root, "." nor "..".
bool is_plain_name(std::string_view component);

// The text before the last component, without the separators and ignored components that
// then end it (a leading "/" stays). None for the root and for the empty path.
std::optional<std::string> lexical_parent(std::string_view path);

// `folder` and `name` with one "/" between them, none when `folder` ends with "/" or is empty.
std::string join_local_path(std::string_view folder, std::string_view name);

// The last component when it is a name; none when it is "..", a leading "." or the root.
std::optional<std::string_view> last_path_name(std::string_view path);

}  // namespace zephlane
