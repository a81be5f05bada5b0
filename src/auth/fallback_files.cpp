/*
 * Reads and writes token fallback files with raw POSIX calls. A read takes the whole file in
 * 4096-byte chunks and turns any open or read failure into none. A write goes to a hidden
 * temporary file beside the target, created by mkostemp. That file is synced and then renamed over
 * the target, so the target holds either the old text or the new text, never a mix.
 */
#include "auth/fallback_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/error.h"

namespace zephlane::auth {

std::optional<std::string> read_fallback_text(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried; any other failure discards what was read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

void write_fallback_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw AppError::io(ec);
  // The name starts with a dot and ends in six X that mkostemp replaces; it sits in the target's
  // own directory, so the rename stays within one file system.
  std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600 from creation
  if (fd < 0) throw AppError::io_errno(errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw AppError::io_errno(err);
  };
  (void)::fchmod(fd, 0600);  // mkostemp already made it 0600; a failure here changes nothing
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // Flushing before the rename keeps a crash from leaving the target renamed but without its data.
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw AppError::io_errno(err);
  }
  if (::rename(tmpl.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw AppError::io_errno(err);
  }
}

}  // namespace zephlane::auth
