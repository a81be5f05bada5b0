#include "local/zip_builder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "core/error.h"
#include "local/dir_walker.h"
#include "local/source_opener.h"
#include "local/zip_entry_names.h"
#include "local/zip_output.h"
#include "local/zip_writer.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t kLargeFileThreshold = 4'000'000'000;
constexpr auto kReportSpacing = std::chrono::milliseconds(120);
constexpr const char* kNothingToZip = "Không tìm thấy tệp hoặc thư mục hợp lệ để nén.";

struct ZipFileItem {
  std::string root;      // the chosen folder it was found in, or the file itself when chosen directly
  std::string relative;  // its names below `root`; empty when chosen directly
  std::string entry_name;
  std::uint64_t size = 0;
};

// The file being written, so that it is never one of its own inputs (a kept copy may be named
// inside a chosen folder).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct Collected {
  std::optional<FileIdentity> archive;
  std::set<std::string> seen;
  std::vector<std::string> folders;
  std::vector<ZipFileItem> files;
  std::uint64_t total_bytes = 0;
};

bool is_archive(const Collected& c, const struct stat& st) {
  return c.archive == FileIdentity{st.st_dev, st.st_ino};
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

void add_file(Collected& c, ZipFileItem item) {
  if (!c.seen.insert(item.entry_name).second) return;
  c.total_bytes = saturating_add(c.total_bytes, item.size);
  c.files.push_back(std::move(item));
}

void collect_folder(Collected& c, const std::string& folder) {
  const PathParts base = walk_base(folder);
  DirWalker walk(folder);
  while (auto entry = walk.next()) {
    if (entry->error) continue;
    const bool is_folder = entry->type == fs::file_type::directory;
    if (!is_folder && entry->type != fs::file_type::regular) continue;
    auto name = walked_entry_name(base, entry->path.native());
    if (!name) continue;
    if (is_folder) {
      if (!name->ends_with('/')) name->push_back('/');
      if (c.seen.insert(*name).second) c.folders.push_back(std::move(*name));
    } else {
      const auto st = entry->metadata();
      if (st && is_archive(c, *st)) continue;
      add_file(c, {.root = folder,
                   .relative = std::move(entry->relative),
                   .entry_name = std::move(*name),
                   .size = st ? static_cast<std::uint64_t>(st->st_size) : 0});
    }
  }
}

Collected collect(const std::vector<std::string>& input_paths, const fs::path& archive_path) {
  Collected c;
  struct stat st;
  if (::lstat(archive_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) c.archive = {st.st_dev, st.st_ino};
  for (const std::string& input : input_paths) {
    if (::lstat(input.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect_folder(c, input);
    } else if (S_ISREG(st.st_mode) && !is_archive(c, st)) {
      add_file(c, {.root = input,
                   .entry_name = direct_file_entry_name(input),
                   .size = static_cast<std::uint64_t>(st.st_size)});
    }
  }
  return c;
}

// An open descriptor that is closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; the close's own error, or 0.
  int reset() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

AppError system_error(int err) {
  return AppError::io_errno(err);
}

// Steps from the archive's creation to its closing; the caller removes the archive when this
// throws.
void write_archive(const Collected& c, int archive_fd, const ZipEntryOptions& file_options,
                   const std::stop_token& cancel, const ZipReportContext& report) {
  std::uint64_t total_files = c.files.size();
  std::uint64_t total_bytes = c.total_bytes;
  ZipOutput out(archive_fd);
  ZipWriter zip(out);

  for (const std::string& folder : c.folders) {
    if (cancel.stop_requested()) throw AppError::cancelled();
    try {
      zip.add_directory(folder, {.method = ZipMethod::Stored, .unix_mode = 040755});
    } catch (const ZipWriterError& e) {
      throw AppError::invalid_input("Lỗi tạo thư mục ZIP: " + e.text());
    }
  }

  const auto buffer = std::make_unique<char[]>(kZipBufferSize);
  SourceOpener opener;
  auto last_report = SteadyClock::now();
  std::uint64_t processed = 0;
  std::uint64_t files_done = 0;
  for (const ZipFileItem& item : c.files) {
    if (cancel.stop_requested()) throw AppError::cancelled();
    // Opened before its entry is started, so that a file gone special is left out whole; a
    // failed open still comes after the writer's own refusal.
    Fd source(opener.open(item.root, item.relative));
    const int open_error = errno;
    if (source.get() == SourceOpener::kNotRegular) {
      // A pipe or a device put in the file's place since the listing: left out as the listing
      // leaves such entries out, and out of the totals.
      --total_files;
      if (total_bytes != UINT64_MAX) total_bytes -= item.size;
      report_zip_progress(report, processed, total_bytes, files_done, total_files, item.entry_name);
      last_report = SteadyClock::now();
      continue;
    }
    ZipEntryOptions options = file_options;
    options.large_file = item.size >= kLargeFileThreshold;
    try {
      zip.start_file(item.entry_name, options);
    } catch (const ZipWriterError& e) {
      throw AppError::invalid_input("Lỗi nén tệp vào ZIP: " + e.text());
    }
    if (source.get() < 0) throw system_error(open_error);
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
      if (cancel.stop_requested()) throw AppError::cancelled();
      const ssize_t n = ::read(source.get(), buffer.get(), kZipBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw system_error(errno);
      }
      if (n == 0) break;
      try {
        zip.write({buffer.get(), static_cast<std::size_t>(n)});
      } catch (const ZipWriterError& e) {
        if (e.kind() == ZipWriterError::Kind::Io) throw AppError::io(e.code());
        throw AppError::io(e.text());
      }
      processed = saturating_add(processed, static_cast<std::uint64_t>(n));
      const auto now = SteadyClock::now();
      if (now - last_report >= kReportSpacing) {
        last_report = now;
        report_zip_progress(report, processed, total_bytes, files_done, total_files, item.entry_name);
      }
    }
    report_zip_progress(report, processed, total_bytes, files_done + 1, total_files, item.entry_name);
    last_report = SteadyClock::now();
    source.reset();
    ++files_done;
  }

  try {
    zip.finish();
  } catch (const ZipWriterError& e) {
    throw AppError::invalid_input("Lỗi hoàn tất file ZIP: " + e.text());
  }
  try {
    out.flush();
  } catch (const std::system_error& e) {
    throw AppError::io(e.code());
  }
}

}  // namespace

std::uint64_t build_zip_archive(const std::vector<std::string>& input_paths, const fs::path& archive_path,
                                const std::string& compression, std::stop_token cancel,
                                const ZipReportContext& report) {
  const fs::path folder = archive_path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw AppError::io(ec);
  }

  ZipEntryOptions file_options;
  if (compression == "max") {
    file_options = {.method = ZipMethod::Deflated, .level = 9};
  } else if (compression == "store") {
    file_options = {.method = ZipMethod::Stored};
  } else {
    file_options = {.method = ZipMethod::Deflated, .level = 6};
  }

  const Collected c = collect(input_paths, archive_path);
  if (c.seen.empty()) throw AppError::invalid_input(kNothingToZip);
  if (cancel.stop_requested()) throw AppError::cancelled();
  report_zip_progress(report, 0, c.total_bytes, 0, c.files.size(), std::nullopt);

  // Never through a link at the final name: the archive is ours to write and later to delete.
  Fd archive(::open(archive_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (archive.get() < 0) {
    const int err = errno;
    // A link there is someone else's: it stays, and so does what it points to.
    if (err != ELOOP) ::unlink(archive_path.c_str());
    throw system_error(err);
  }
  try {
    write_archive(c, archive.get(), file_options, cancel, report);
    if (const int err = archive.reset()) throw system_error(err);
  } catch (...) {
    archive.reset();
    ::unlink(archive_path.c_str());
    throw;
  }

  struct stat st;
  if (::stat(archive_path.c_str(), &st) != 0) throw system_error(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace zephlane
