// Upload enqueue: local files and folders become queued upload tasks. A file becomes one task;
// a folder is mirrored at once: a Drive folder of its name is found or created in the target,
// and one for every sub-directory (empty ones too), before any byte moves, so each file's task
// names the Drive folder of its own directory. The uploader sends the bytes later.
//
//   auto tasks = enqueue_upload_paths(engine, {"/home/u/Photos", "/home/u/cv.pdf"}, "root");
//   // the zip-and-upload job hands over its archive the same way; the folder sync calls
//   // create_upload_task per file and notifies engine.wake itself when done.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transfer_engine.h"

namespace zephlane {

inline constexpr std::string_view kUploadedFolderName = "UploadedFolder";
inline constexpr std::string_view kFallbackUploadName = "file";

// The last normal component of a path ("b" for "/a/b/" and "/a/b/."), none for the root, "."
// or a path ending in "..".
std::optional<std::string> last_path_name(const std::filesystem::path& path);

// Handles the paths in order: a path that cannot be read or is neither a file nor a directory
// is skipped; a file becomes a task; a directory is mirrored (links inside it are skipped,
// unreadable entries too). Notifies engine.wake once at the end. Returns the new tasks in
// creation order. Throws AppError: InvalidInput for a parent that cannot take items (a view
// such as "trash"; checked before anything is made), a folder lookup or create (Drive's error,
// or InvalidInput for a blank name), Io for a file whose metadata cannot be read, or the row
// write's error; tasks made before it stay queued, and nothing is woken.
std::vector<TransferTask> enqueue_upload_paths(TransferEngine& engine,
                                               const std::vector<std::filesystem::path>& paths,
                                               const std::string& drive_parent_id);

// One queued upload of `path` into the Drive folder `drive_parent_id`: stored, in the task map
// and announced. Reads the metadata (links followed) without checking the type; never wakes
// the scheduler. Throws AppError InvalidInput for a parent that cannot take items, Io, or the
// row write's error (the task is then nowhere).
TransferTask create_upload_task(TransferEngine& engine, const std::filesystem::path& path,
                                const std::string& drive_parent_id);

}  // namespace zephlane
