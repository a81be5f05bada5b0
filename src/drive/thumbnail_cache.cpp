/*
 * Keeps each id's thumbnail as a pair of files that are read whole on lookup and, on write, each
 * replaced through a temporary file and a rename. Reads and removals never throw. A failed
 * replacement removes its temporary file and leaves that file's previous content.
 */
#include "drive/thumbnail_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/utf8.h"

namespace zephlane::drive {
namespace {

std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as a failure, since reading to the end sets eof and fail as expected.
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from the offset reached, and an
    // interrupted call is retried.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A unique temp name, since two thumbnail calls for one id may write at the same time.
void replace_whole(const std::filesystem::path& target, const std::string& bytes) {
  // The temp file sits in the target's folder so the rename stays on one filesystem and replaces
  // the target in one step; e.g. a.dat gets .a.dat.XXXXXX, which mkstemp fills in.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  const bool written = write_all(fd, bytes);
  const bool closed = ::close(fd) == 0;
  // On any failure the temp file is unlinked, and the target keeps its old content.
  if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace

std::pair<std::filesystem::path, std::filesystem::path> thumbnail_cache_paths(
    const std::filesystem::path& dir, const std::string& id) {
  return {dir / (id + ".dat"), dir / (id + ".mime")};
}

std::optional<DriveImage> read_cached_thumbnail(const std::filesystem::path& dir, const std::string& id) {
  const auto [image_path, mime_path] = thumbnail_cache_paths(dir, id);
  auto bytes = read_whole(image_path);
  const auto mime_text = read_whole(mime_path);
  if (!bytes || !mime_text || bytes->empty() || !is_valid_utf8(*mime_text)) return std::nullopt;
  std::string mime = trim_unicode_space(*mime_text);
  if (!mime.starts_with("image/")) return std::nullopt;
  return DriveImage{std::move(*bytes), std::move(mime)};
}

void write_cached_thumbnail(const std::filesystem::path& dir, const std::string& id,
                            const DriveImage& image) {
  const auto [image_path, mime_path] = thumbnail_cache_paths(dir, id);
  replace_whole(image_path, image.bytes);
  replace_whole(mime_path, image.mime);
}

void remove_cached_thumbnail(const std::filesystem::path& dir, const std::string& id) {
  const auto [image, mime] = thumbnail_cache_paths(dir, id);
  std::error_code ignored;
  std::filesystem::remove(image, ignored);
  std::filesystem::remove(mime, ignored);
}

}  // namespace zephlane::drive
