// A test XDG tree under `base` whose default handler for some MIME types is a program of the
// test's, with this process's XDG variables pointed at it. GIO reads those variables once, so a
// suite makes the tree before its first GIO call.
//   use_default_handler_tree(base, "zephlane-recording-opener", script, "%f", {"inode/directory"});
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "local/local_fs_support.h"

namespace zephlane::testing {

inline void use_default_handler_tree(const std::filesystem::path& base, const std::string& desktop_id,
                                     const std::filesystem::path& program, const std::string& argument,
                                     const std::vector<std::string>& mime_types) {
  std::filesystem::create_directories(base / "data" / "applications");
  std::filesystem::create_directories(base / "config");
  std::string types;
  std::string defaults = "[Default Applications]\n";
  for (const auto& type : mime_types) {
    types += type + ";";
    defaults += type + "=" + desktop_id + ".desktop\n";
  }
  write_file(base / "data" / "applications" / (desktop_id + ".desktop"),
             "[Desktop Entry]\nType=Application\nName=" + desktop_id + "\nExec=" + program.string() + " " +
                 argument + "\nMimeType=" + types + "\nNoDisplay=true\n");
  write_file(base / "config" / "mimeapps.list", defaults);
  setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (base / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (base / "config").c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
}

}  // namespace zephlane::testing
