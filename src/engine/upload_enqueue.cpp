/*
 * Turns local paths into queued upload tasks. enqueue_upload_paths checks the Drive parent, then
 * follows links on each given path: a file goes straight to create_upload_task, and a directory
 * goes to mirror_directory. mirror_directory finds or creates a Drive folder named after the
 * directory, then mirror_contents walks it depth first, making a Drive folder for each
 * sub-directory before descending and a task for each regular file under the current folder's id.
 * The Mirror struct carries the engine, the Drive client and the output vector through the
 * recursion. Only enqueue_upload_paths wakes the scheduler, once, after every task exists.
 */
#include "engine/upload_enqueue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/local_paths.h"
#include "core/utf8.h"
#include "drive/drive_file.h"
#include "drive/folders.h"
#include "engine/enqueue_support.h"
#include "engine/mime_types.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

// Multiplies the clamped chunk setting, which is counted in MiB, into bytes.
constexpr std::uint64_t kMiB = 1024 * 1024;

// The raw bytes of the last normal component, without the UTF-8 check.
std::optional<std::string> last_component_bytes(const fs::path& path) {
  // Takes the name bytes without the UTF-8 check, so guess_mime_type still sees the extension of a
  // name whose bytes are not valid UTF-8.
  const auto name = zephlane::last_path_name(std::string_view(path.native()));
  if (!name) return std::nullopt;
  return std::string(*name);
}

// A name that is a normal component and valid UTF-8, else the fallback.
std::string display_name(const fs::path& path, std::string_view fallback) {
  // Uses the public overload below, which rejects invalid UTF-8, so such a name becomes the
  // fallback ("file" for a task, "UploadedFolder" for a top folder).
  const auto name = last_path_name(path);
  return name ? *name : std::string(fallback);
}

// Bundles the references so the recursion passes one argument; all three must outlive the walk.
struct Mirror {
  TransferEngine& engine;
  const drive::DriveClient& drive;
  std::vector<TransferTask>& created;
};

// Entries of one directory in the order the file system lists them; none when unreadable.
std::vector<fs::directory_entry> read_entries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  // The error_code overloads never throw: an unreadable directory or a failed step ends the
  // listing with the entries read so far.
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  return entries;
}

// Depth first, each directory before its contents; `drive_folder` is the Drive folder of `dir`.
void mirror_contents(Mirror& m, const fs::path& dir, const std::string& drive_folder) {
  for (const auto& entry : read_entries(dir)) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a directory or file is neither, and the
    // walk skips it; this also keeps a link cycle from recursing forever.
    const fs::file_status status = entry.symlink_status(ec);  // a link counts as a link
    if (ec) continue;
    if (fs::is_directory(status)) {
      // Sub-folders take the lossy UTF-8 form of their name rather than a fallback.
      const std::string name = utf8_lossy(entry.path().filename().native());
      // The folder is made before recursing so the children's tasks can name its id.
      const drive::DriveFile folder = drive::find_or_create_folder(m.drive, name, drive_folder);
      mirror_contents(m, entry.path(), folder.id);
    } else if (fs::is_regular_file(status)) {
      // A file's task goes into drive_folder, the Drive folder of the directory being listed.
      m.created.push_back(create_upload_task(m.engine, entry.path(), drive_folder));
    }
  }
}

void mirror_directory(TransferEngine& engine, const fs::path& dir, const std::string& parent,
                      std::vector<TransferTask>& created) {
  const drive::DriveClient& drive = engine_drive(engine);
  // A path with no normal last component, such as "/", gives a top folder named "UploadedFolder".
  const std::string name = display_name(dir, kUploadedFolderName);
  const drive::DriveFile top = drive::find_or_create_folder(drive, name, parent);
  Mirror m{engine, drive, created};
  mirror_contents(m, dir, top.id);
}

}  // namespace

std::optional<std::string> last_path_name(const fs::path& path) {
  auto bytes = last_component_bytes(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::vector<TransferTask> enqueue_upload_paths(TransferEngine& engine, const std::vector<fs::path>& paths,
                                               const std::string& drive_parent_id) {
  // Checked before anything is created, so a bad parent leaves no folders or tasks behind.
  drive::validate_drive_destination(drive_parent_id);
  std::vector<TransferTask> created;
  for (const auto& path : paths) {
    std::error_code ec;
    // Unlike inside a mirrored folder, a link given here is followed and treated as its target.
    const fs::file_status status = fs::status(path, ec);  // links followed
    // Missing or unreadable paths are skipped silently rather than failing the batch.
    if (ec || !fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      mirror_directory(engine, path, drive_parent_id, created);
    } else if (fs::is_regular_file(status)) {
      created.push_back(create_upload_task(engine, path, drive_parent_id));
    }
  }
  // Reached only when nothing threw; an exception above leaves the tasks already made queued and
  // nobody woken.
  engine.wake.notify();
  return created;
}

TransferTask create_upload_task(TransferEngine& engine, const fs::path& path,
                                const std::string& drive_parent_id) {
  // Repeated here because callers such as the folder sync call this directly.
  drive::validate_drive_destination(drive_parent_id);
  struct stat info {};
  // stat follows links, so total_bytes is the target's size; a failure becomes an Io error
  // carrying errno.
  if (::stat(path.c_str(), &info) != 0) throw AppError::io_errno(errno);
  // A copy, so the protocol and chunk size come from one snapshot of the settings.
  const AppSettings settings = engine.settings();
  const auto raw_name = last_component_bytes(path);

  TransferTask t;
  t.id = new_task_id();
  t.direction = TransferDirection::Upload;
  t.status = TransferStatus::Queued;
  t.file_name = display_name(path, kFallbackUploadName);
  t.local_path = utf8_lossy(path.native());
  t.drive_parent_id = drive_parent_id;
  // The MIME type comes from the raw name bytes; with no last component the type is octet-stream.
  t.mime_type = std::string(raw_name ? guess_mime_type(*raw_name) : kOctetStream);
  t.total_bytes = static_cast<std::uint64_t>(info.st_size);
  t.protocol = initial_protocol(settings);
  t.active_streams = 1;
  // The setting is held to 4..256 MiB: 1 becomes 4 MiB, 1000 becomes 256 MiB, and 8 gives 8 ×
  // 1048576 = 8388608 bytes.
  t.chunk_size_bytes = std::clamp<std::uint64_t>(settings.uploadChunkMb, 4, 256) * kMiB;
  t.created_at = engine_now_ms(engine);
  t.updated_at = t.created_at;
  // Stores the row, adds the task to the map and announces it; if the row write throws, nothing is
  // returned.
  register_new_task(engine, t);
  return t;
}

}  // namespace zephlane
