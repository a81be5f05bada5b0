// SourceOpener: opens the files an archive reads, after the tree was listed, without following a
// link anywhere below the folder that was chosen: that folder, each folder under it and the file
// itself are opened one after another, each relative to the one before, with O_NOFOLLOW (and
// O_DIRECTORY for folders). A link put in place of a listed folder or file meanwhile makes the
// open fail (ELOOP or ENOTDIR) instead of reading what it points to. Only the deepest folder
// stays open, so a deep tree takes no more descriptors than a shallow one; the files of that
// folder and of the folders below it start from it. The file is opened without waiting and
// kept only when it is a regular file: a pipe or a device put in its place could hold a plain
// open for ever.
//
//   SourceOpener opener;
//   int fd = opener.open("/home/u/Docs", "Sub/a.txt");  // -1 with errno set; the caller closes fd
//   int direct = opener.open("/home/u/cv.pdf", "");      // a file chosen directly
//   if (fd == SourceOpener::kNotRegular) ...             // no longer a regular file: left out
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zephlane {

class SourceOpener {
 public:
  SourceOpener() = default;
  ~SourceOpener();
  SourceOpener(const SourceOpener&) = delete;
  SourceOpener& operator=(const SourceOpener&) = delete;

  static constexpr int kNotRegular = -2;

  // `relative`: the file's names below the chosen folder `root`, joined with "/"; empty when
  // `root` is the file itself. Returns a descriptor open for reading, kNotRegular when the name
  // now holds something other than a regular file, or -1 with errno set.
  int open(const std::string& root, std::string_view relative);

 private:
  void close_folder();

  // The folder open now: the chosen folder's path, then the names of the folders below it.
  std::vector<std::string> folder_;
  int fd_ = -1;
};

}  // namespace zephlane
