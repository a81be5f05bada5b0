/*
 * Reserves an archive name by creating the file exclusively. It tries the given name, then
 * numbered variants built by split_name, then a random name, and stops at the first one that is
 * not taken. The device and inode recorded at creation let release_reservation remove only that
 * same, still empty file.
 */
#include "local/archive_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/utf8.h"
#include "core/uuid.h"

namespace zephlane {
namespace {

struct StemAndExtension {
  std::string stem;
  std::string extension;
};

// The extension is what follows the last "."; a name whose only "." leads has none.
StemAndExtension split_name(const std::string& name) {
  if (name.empty()) return {"archive", "zip"};
  if (name == "..") return {"..", "zip"};
  // "photos.tar.gz" splits into "photos.tar" and "gz"; ".hidden" keeps its whole name as the stem
  // and takes "zip".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, "zip"};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

enum class Claim { Taken, Reserved, Unreservable };

Claim claim(const std::filesystem::path& path, ReservedArchive& out) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // O_EXCL with O_NOFOLLOW gives EEXIST for any existing entry, a link included; any other failure
  // ends the search on that name.
  if (fd < 0) return errno == EEXIST ? Claim::Taken : Claim::Unreservable;
  struct stat st {};
  // When fstat fails the result is still Reserved, but without an identity, so release_reservation
  // will leave the file alone.
  if (::fstat(fd, &st) == 0) out.reserved = std::make_pair(st.st_dev, st.st_ino);
  ::close(fd);
  return Claim::Reserved;
}

}  // namespace

std::string archive_file_name(std::string_view trimmed_name) {
  if (trimmed_name.size() >= 4 && ascii_lower(trimmed_name.substr(trimmed_name.size() - 4)) == ".zip") {
    return std::string(trimmed_name);
  }
  return std::string(trimmed_name) + ".zip";
}

ReservedArchive unique_archive_path(const std::filesystem::path& folder, const std::string& name) {
  ReservedArchive out;
  const auto try_name = [&](const std::string& candidate) {
    out.path = folder / candidate;
    return claim(out.path, out) != Claim::Taken;
  };
  if (try_name(name)) return out;
  const StemAndExtension parts = split_name(name);
  for (int n = 1; n <= 9999; ++n) {
    if (try_name(parts.stem + " (" + std::to_string(n) + ")." + parts.extension)) return out;
  }
  // The outcome of this last try is not checked; the uuid name is returned either way.
  try_name(parts.stem + "-" + random_uuid_v4() + "." + parts.extension);
  return out;
}

void release_reservation(const ReservedArchive& target) {
  if (!target.reserved) return;
  struct stat st {};
  // lstat, so a link now standing at the name is never followed or removed, and a file that has
  // grown is kept.
  if (::lstat(target.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
  if (st.st_dev != target.reserved->first || st.st_ino != target.reserved->second) return;
  ::unlink(target.path.c_str());
}

}  // namespace zephlane
