// Changing an item in place: move_file moves one item into another folder (taking it out of
// every current parent, read first with get_file), rename_file gives it a new name. Both patch
// the files resource and answer the item as Drive returns it. The commands clear the folder-
// listing cache after a successful change, so no listing of the old place or name is reused.
//
//   DriveFile moved = move_file(drive, "abc", "root");
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "drive/drive_client.h"

namespace zephlane::drive {

// `id` has passed the id checks; the target is sent as received.
DriveFile move_file(const DriveClient& client, const std::string& id, const std::string& target_parent_id,
                    std::stop_token stop = {});

// Items one after another in list order, stopping at the first failure (earlier items stay
// moved); the cache is cleared only when every item moved and there was at least one.
std::vector<DriveFile> move_drive_files(const DriveClient& client, const std::vector<std::string>& file_ids,
                                        const std::string& target_parent_id, std::stop_token stop = {});

// Checks the id, then the trimmed name ("Tên mới không được để trống."); clears the cache on success.
DriveFile rename_file(const DriveClient& client, const std::string& file_id, const std::string& new_name,
                      std::stop_token stop = {});

}  // namespace zephlane::drive
