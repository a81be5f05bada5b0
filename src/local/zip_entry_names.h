// Entry names of a zip job: how a local path becomes a name inside the archive. Paths are
// compared by their components ("a//b/./c" and "a/b/c" are the same path); a name is made of
// the plain components only, as UTF-8 joined with "/".
//
//   auto base = walk_base("/home/u/Docs");                      // "/home/u"
//   walked_entry_name(base, "/home/u/Docs/a.txt");              // "Docs/a.txt"
//   direct_file_entry_name("/home/u/cv.pdf");                   // "cv.pdf"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlane {

// A path's components (path_components), kept as texts of their own.
using PathParts = std::vector<std::string>;
PathParts path_parts(std::string_view path);

// What the walk of a chosen folder is measured from: its parent, or nothing (empty) when it has
// none, as for "/" and "".
PathParts walk_base(std::string_view folder);
// The entry's path with `base` taken off its front (the whole path when `base` is not its
// front), reduced to its plain names, each made UTF-8 with U+FFFD for bad bytes; nothing when
// no plain name is left.
std::optional<std::string> walked_entry_name(const PathParts& base, std::string_view entry_path);
// A file chosen directly keeps its last component when that is a plain, valid UTF-8 name;
// anything else is stored as "file".
std::string direct_file_entry_name(std::string_view path);

}  // namespace zephlane
