// The current metadata of one Drive item by id, for the move command (current parents), the
// download of a pasted link (with its resource key) and a download that lacks the file size.
// Pseudo ids pass the check, so "root" asks Google for My Drive's root folder itself.
//
//   DriveFile f = get_file(drive, id, link.resource_key);  // throws AppError
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "drive/drive_client.h"

namespace zephlane::drive {

DriveFile get_file(const DriveClient& client, const std::string& id,
                   const std::optional<std::string>& resource_key = std::nullopt, std::stop_token stop = {});

}  // namespace zephlane::drive
