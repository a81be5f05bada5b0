/*
 * Creates, fills and cleans up the temporary update files. create_package_file draws random
 * suffixes and opens each name with O_EXCL until one is new, returning a PackageFile that owns
 * both the descriptor and the path. write appends, close ends writing but keeps ownership, and
 * destruction or move-assignment runs reset, which closes the descriptor and deletes the file
 * unless release was called.
 */
#include "update/package_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "core/error.h"
#include "platform/paths.h"

namespace zephlane {
namespace {

// Enough to get past any number of names a stranger could have planted by chance.
constexpr int kNameAttempts = 100;

// These mean the folder itself takes no new files, so drawing another name cannot help.
bool folder_refuses_writes(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

// The moved-from object is left with fd -1 and released true, so its destructor neither closes nor
// deletes what now belongs here.
PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      released_(std::exchange(other.released_, true)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    released_ = std::exchange(other.released_, true);
  }
  return *this;
}

PackageFile::~PackageFile() {
  reset();
}

// A second call does nothing: the first leaves fd_ at -1 and released_ true.
void PackageFile::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!released_ && !path_.empty()) ::unlink(path_.c_str());
  released_ = true;
}

void PackageFile::close() {
  // fd_ is cleared before closing, so even when this throws, reset never closes the same number
  // again; an EINTR from close is not reported.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw AppError::io_errno(errno);
}

void PackageFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A short write leaves the rest in bytes for the next pass; an interrupted call is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw AppError::io_errno(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string random_name_suffix() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw AppError::io("no random bytes for a file name");
  }
  std::string suffix;
  // Each byte picks a character by remainder, e.g. byte 200 gives 200 % 62 = 14, 'O'.
  for (unsigned char b : bytes) suffix += kChars[b % kChars.size()];
  return suffix;
}

std::filesystem::path folder_of(const std::filesystem::path& executable) {
  std::filesystem::path folder = executable.parent_path();
  // A bare name like "app" has an empty parent, and "." keeps the folder relative to the working
  // directory.
  return folder.empty() ? std::filesystem::path(".") : folder;
}

PackageFile create_package_file(const std::filesystem::path& executable) {
  return create_package_file(executable, random_name_suffix);
}

PackageFile create_package_file(const std::filesystem::path& executable,
                                const NameSuffixSource& next_suffix) {
  const std::filesystem::path folder = folder_of(executable);
  const std::string stem = "." + executable.filename().string() + ".update-";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path path = folder / (stem + next_suffix());
    // O_EXCL already refuses any existing name, a link included; O_NOFOLLOW says so twice.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return PackageFile(fd, std::move(path));
    // Only a taken name is retried; any other error ends the search.
    if (errno == EEXIST) continue;
    if (folder_refuses_writes(errno)) {
      throw AppError::io("Không thể cập nhật: thư mục cài đặt không ghi được (" +
                         platform::path_to_text_lossy(folder) + ")");
    }
    throw AppError::io_errno(errno);
  }
  // All kNameAttempts names were taken.
  throw AppError::io_errno(EEXIST);
}

}  // namespace zephlane
