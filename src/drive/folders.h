// The one place Drive folders are made: find_or_create_folder returns the item of that name in
// the parent (any type, not trashed) or creates a folder there; create_folder always creates one,
// for a caller that must have a folder where find_or_create_folder found a file. No lock spans
// the lookup and the create, so two calls at once for a new name can both create one, as Drive
// allows.
//
//   DriveFile folder = find_or_create_folder(drive, "Photos 2024", "root");
//   if (!folder.is_folder) folder = create_folder(drive, "Photos 2024", "root");
#pragma once

#include <stop_token>
#include <string>

#include "drive/drive_client.h"

namespace zephlane::drive {

// Throws AppError: InvalidInput "Tên thư mục không được để trống." for a blank name, the id
// check's error for a bad parent, else the lookup's or the create's request error.
DriveFile find_or_create_folder(const DriveClient& client, const std::string& name,
                                const std::string& parent_id, std::stop_token stop = {});

// A new folder of the trimmed name in the parent, without a lookup. Throws AppError as
// find_or_create_folder does (no lookup, so only the create's request error).
DriveFile create_folder(const DriveClient& client, const std::string& name, const std::string& parent_id,
                        std::stop_token stop = {});

}  // namespace zephlane::drive
