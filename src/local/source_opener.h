// SourceOpener: opens the files an archive reads, after the tree was listed, without following a
// link anywhere below the folder that was chosen: that folder, each folder under it and the file
// itself are opened one after another, each relative to the one before, with O_NOFOLLOW (and
// O_DIRECTORY for folders). A link put in place of a listed folder or file meanwhile makes the
// open fail (ELOOP or ENOTDIR) instead of reading what it points to. Consecutive files of one
// folder share its open chain.
//
//   SourceOpener opener;
//   int fd = opener.open("/home/u/Docs", "Sub/a.txt");  // -1 with errno set; the caller closes fd
//   int direct = opener.open("/home/u/cv.pdf", "");      // a file chosen directly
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

  // `relative`: the file's names below the chosen folder `root`, joined with "/"; empty when
  // `root` is the file itself. Returns a descriptor open for reading, or -1 with errno set.
  int open(const std::string& root, std::string_view relative);

 private:
  struct Level {
    std::string name;  // the folder's name in the level above; the chosen folder's path first
    int fd = -1;
  };
  void close_from(std::size_t level);

  std::vector<Level> chain_;  // the chosen folder, then the folders below it
};

}  // namespace zephlane
