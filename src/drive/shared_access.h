// Taking sharing back. Revoking links deletes every "anyone with the link" permission of the
// selected items, one item after another, stopping at the first failure. Removing shared items
// deletes the permissions that give the signed-in account itself access to items others shared
// with it (never an owner's), so they leave its Drive; a link-only or group share cannot be
// removed this way and says so.
//
//   std::uint64_t n = revoke_share_links(drive, ids);
//   DeleteFilesResult r = remove_shared_drive_files(drive, state.thumbs_dir, ids, user_email);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "drive/delete_result.h"
#include "drive/drive_client.h"
#include "drive/permissions.h"

namespace zephlane::drive {

// Deletes the item's anyone-permissions in listing order; throws the first failure.
void revoke_anyone_permissions(const DriveClient& client, const std::string& id, std::stop_token stop = {});

// Per id in order: checked, then its links revoked. The number of items done; throws the first
// failure (items before it stay revoked).
std::uint64_t revoke_share_links(const DriveClient& client, const std::vector<std::string>& file_ids,
                                 std::stop_token stop = {});

// Whether a permission gives `match_key` (a normalized account e-mail) its access: it names an
// e-mail that, trimmed, equals the key up to ASCII letter case, and its role is not "owner".
bool is_own_permission(const Permission& permission, std::string_view match_key);

// Deletes the account's own permissions on the item and drops its cached thumbnail; the id.
std::string remove_own_permissions(const DriveClient& client, const std::filesystem::path& thumbs_dir,
                                   const std::string& id, const std::string& account_email,
                                   std::stop_token stop = {});

// The account e-mail: the page's when it gives one, else the signed-in user's from Drive; then
// every id checked (one bad id fails the whole call); then each item on its own client copy.
// Clears the listing cache when any item went.
DeleteFilesResult remove_shared_drive_files(const DriveClient& client,
                                            const std::filesystem::path& thumbs_dir,
                                            const std::vector<std::string>& file_ids,
                                            const std::optional<std::string>& user_email);

}  // namespace zephlane::drive
