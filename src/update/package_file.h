// A temporary file beside the installed executable: the download of an update package is
// written into one, and the unpacked executable into another, so that a rename in the same
// folder can put it in place. Each is created new under a random hidden name
// (".zephlane.update-Ab3xYz"), mode 0600, never through a link planted at that name, and is
// deleted when its owner goes away unless released.
//
//   PackageFile download = create_package_file(running_executable());
//   download.write(chunk);                  // throws AppError Io
//   install_package(download.path(), exe);  // the download is deleted with `download`
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zephlane {

class PackageFile {
 public:
  PackageFile() = default;
  PackageFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  // Closes the file and, unless released, deletes it.
  ~PackageFile();

  // Appends all of `bytes`. Throws AppError Io.
  void write(std::string_view bytes);
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // Done writing: the descriptor closes, the file stays owned (a program open for writing cannot
  // be run). Throws AppError Io when the close reports a failed write.
  void close();
  // The file stays on disk (it was renamed into place, or the caller keeps it).
  void release() { released_ = true; }

 private:
  void reset() noexcept;

  int fd_ = -1;
  std::filesystem::path path_;
  bool released_ = false;
};

// The random part of a temporary name: six letters and digits.
std::string random_name_suffix();
using NameSuffixSource = std::function<std::string()>;

// A new file named ".<executable's name>.update-<suffix>" in the executable's folder; another
// suffix is drawn while the name is taken, by anything including a link. Throws AppError Io
// "Không thể cập nhật: thư mục cài đặt không ghi được ({folder})" when the folder refuses new
// files, and the plain Io error otherwise.
PackageFile create_package_file(const std::filesystem::path& executable);
// As above with the suffixes drawn from `next_suffix`, so tests can plant something at a name.
PackageFile create_package_file(const std::filesystem::path& executable, const NameSuffixSource& next_suffix);

// The folder an executable path lives in; "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& executable);

}  // namespace zephlane
