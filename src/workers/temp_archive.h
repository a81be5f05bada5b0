// Temporary archives of the zip-and-upload job live at <data dir>/temp_archives/<job id>/<name>;
// once such an archive is uploaded (or found already on Drive) it leaves the disk with its job
// folder. Only files at exactly that place inside the application's own folder are touched: an
// upload of any other file, even under a folder of the same name elsewhere, never deletes it.
//
//   cleanup_temp_archive(data_dir / kTempArchivesDir, task.local_path);
#pragma once

#include <filesystem>

#include "platform/paths.h"

namespace zephlane {

using platform::kTempArchivesDir;

// Removes `path` and then its folder when that is empty; every failure is ignored.
void cleanup_temp_archive(const std::filesystem::path& temp_archives_dir, const std::filesystem::path& path);

}  // namespace zephlane
