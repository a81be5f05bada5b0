// The start-up sweep of leftover temporary archives: an archive whose upload failed or was
// removed would otherwise stay in its job folder forever. Runs once, before any command is
// taken, and only in the process that holds the data folder's lock.
//
//   sweep_temp_archives(data_dir / platform::kTempArchivesDir, *db, process_start);
#pragma once

#include <chrono>
#include <filesystem>

#include "core/database.h"

namespace zephlane {

// Removes each job folder directly inside `temp_archives_dir` that no transfer row references
// and that was last changed before `process_start`. Removes nothing when the rows cannot be
// read. Links are never followed: a link in place of the folder, or of a job folder, is left
// alone. Every failure is ignored.
void sweep_temp_archives(const std::filesystem::path& temp_archives_dir, Database& db,
                         std::chrono::system_clock::time_point process_start);

}  // namespace zephlane
