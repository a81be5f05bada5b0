// Trash, restore and delete: one item into the trash or gone for good, one item back out of the
// trash, and the whole trash emptied; plus the selection-wide forms the commands run. Deleting
// works on up to six items at once and reports each item's outcome (DeleteFilesResult);
// restoring goes one item at a time and stops at the first failure.
//
//   DeleteFilesResult r = delete_drive_files(drive, thumbs_dir, ids, /*permanent=*/false);
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "drive/delete_result.h"
#include "drive/drive_client.h"

namespace zephlane::drive {

void delete_or_trash_file(const DriveClient& client, const std::string& id, bool permanent,
                          std::stop_token stop = {});
void restore_file(const DriveClient& client, const std::string& id, std::stop_token stop = {});
void empty_trash(const DriveClient& client, std::stop_token stop = {});

// Every id is checked first (one bad id fails the whole call, nothing sent); then per item:
// trash or delete, and drop its cached thumbnail on success. Clears the listing cache when any
// item went.
DeleteFilesResult delete_drive_files(const DriveClient& client, const std::filesystem::path& thumbs_dir,
                                     const std::vector<std::string>& file_ids, bool permanent);

// The number restored; throws the first failure (items before it stay restored).
std::uint64_t restore_drive_files(const DriveClient& client, const std::vector<std::string>& file_ids,
                                  std::stop_token stop = {});

void empty_drive_trash(const DriveClient& client, std::stop_token stop = {});

}  // namespace zephlane::drive
