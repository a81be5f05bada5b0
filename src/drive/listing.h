// Listing and search: every item of one Drive view, page after page in Google's order until
// Google has no more pages or the view's page cap is reached (reaching it is not an error). The
// views: a name search (when the trimmed search text is not empty), the user's shared drives
// ("shared-drives", each shown as a folder), the trash ("trash"), the items shared with the
// user ("shared-with-me") and the children of a folder (any other valid id, "root" included).
// Each page is its own send_with_retry call on the metadata client.
//
//   std::vector<DriveFile> children = list_files(drive, "root", std::nullopt);
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "drive/drive_client.h"

namespace zephlane::drive {

inline constexpr const char* kSharedDrivesView = "shared-drives";
inline constexpr const char* kTrashView = "trash";
inline constexpr const char* kSharedWithMeView = "shared-with-me";

// One shared drive as the folder record the page lists.
struct SharedDriveRecord {
  std::string id;
  std::string name;
  std::optional<std::string> created_time;
};
DriveFile drive_to_folder_record(const SharedDriveRecord& drive);

// Throws AppError: InvalidInput for a bad folder id (nothing sent), else the failing page's error.
std::vector<DriveFile> list_files(const DriveClient& client, const std::string& folder_id,
                                  const std::optional<std::string>& search, std::stop_token stop = {});

}  // namespace zephlane::drive
