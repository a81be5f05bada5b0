// The one place Drive folders are made: find_or_create_folder returns the item of that name in
// the parent (any type, not trashed) or creates a folder there. No lock spans the lookup and the
// create, so two calls at once for a new name can both create one, as Drive allows.
//
//   DriveFile folder = find_or_create_folder(drive, "Photos 2024", "root");
#pragma once

#include <stop_token>
#include <string>

#include "drive/drive_client.h"

namespace zephlane::drive {

// Throws AppError: InvalidInput "Tên thư mục không được để trống." for a blank name, the id
// check's error for a bad parent, else the lookup's or the create's request error.
DriveFile find_or_create_folder(const DriveClient& client, const std::string& name,
                                const std::string& parent_id, std::stop_token stop = {});

}  // namespace zephlane::drive
