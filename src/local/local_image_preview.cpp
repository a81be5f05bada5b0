/*
 * Answers a local image as a data URL. The type is picked from the last name's extension against a
 * fixed table, and the path is checked to be a regular file within the size limit. Its bytes are
 * then read to the end and base64-encoded after the type.
 */
#include "local/local_image_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "core/base64.h"
#include "core/error.h"
#include "core/local_paths.h"
#include "core/utf8.h"
#include "platform/paths.h"

namespace zephlane {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kImageTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"avif", "image/avif"},
}};

// The whole file; it may have changed since its status was read, so read until the end.
std::string read_whole_file(const std::string& path, std::uint64_t expected_size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw AppError::io_errno(errno);
  std::string bytes;
  // One byte past the expected size lets a file of exactly that size reach the read that returns 0
  // without first growing the buffer.
  bytes.resize(static_cast<std::size_t>(expected_size) + 1);
  std::size_t used = 0;
  for (;;) {
    // A file that grew since stat fills the buffer, and doubling keeps the reads going until read
    // returns 0.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      // An interrupted read is retried rather than reported.
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw AppError::io_errno(err);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

}  // namespace

std::optional<std::string_view> image_mime_for_extension(std::string_view path) {
  const auto name = last_path_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // With a leading dot, as in ".png", the name counts as having no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string extension = ascii_lower(name->substr(dot + 1));
  for (const auto& [known, mime] : kImageTypes) {
    if (extension == known) return mime;
  }
  return std::nullopt;
}

std::string get_local_image_preview(std::string_view path) {
  const std::string file = trim_unicode_space(path);
  const auto mime = image_mime_for_extension(file);
  if (!mime) throw AppError::invalid_input("Định dạng tệp không hỗ trợ xem trước ảnh.");
  platform::require_no_nul(file);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw AppError::io_errno(errno);
  if (!S_ISREG(st.st_mode)) throw AppError::invalid_input("Đường dẫn không phải tệp hợp lệ.");
  // The limit is checked against the stat size, but the read still takes whatever the file holds
  // by then.
  if (static_cast<std::uint64_t>(st.st_size) > kLocalPreviewLimit) {
    throw AppError::invalid_input("Ảnh vượt quá giới hạn xem trước trực tiếp (15 MB).");
  }
  const std::string bytes = read_whole_file(file, static_cast<std::uint64_t>(st.st_size));
  return "data:" + std::string(*mime) + ";base64," + base64_encode(bytes);
}

}  // namespace zephlane
