/*
 * Takes sharing back in two ways. Revoking lists each item's permissions with id and type only,
 * and deletes every anyone permission, item by item in order. Removing shared items first settles
 * the account e-mail. Then, for each item, it lists permissions with e-mail and role, deletes
 * those that name the account and are not owner permissions, and drops the item's cached
 * thumbnail. These items run through run_items, and their outcomes become a DeleteFilesResult.
 */
#include "drive/shared_access.h"

#include "auth/accounts_registry.h"
#include "auth/token_store.h"
#include "core/utf8.h"
#include "drive/about.h"
#include "drive/item_pipeline.h"
#include "drive/thumbnail_cache.h"

namespace zephlane::drive {
namespace {

constexpr std::string_view kAnyoneSelector = "permissions(id,type)";
constexpr std::string_view kOwnSelector = "permissions(id,type,emailAddress,role)";
constexpr const char* kListRefused =
    "Tệp này được chia sẻ qua liên kết công khai hoặc bạn không có quyền xem danh sách chia sẻ — vui lòng gỡ "
    "trên drive.google.com.";
constexpr const char* kNoOwnPermission =
    "Tệp này được chia sẻ qua liên kết công khai hoặc nhóm (không gắn trực tiếp email của bạn), vui lòng gỡ "
    "trên drive.google.com.";
constexpr const char* kUnknownAccount = "Không xác định được email tài khoản Google hiện tại.";

std::string account_email_for(const DriveClient& client, const std::optional<std::string>& user_email) {
  if (user_email) {
    // A given e-mail is returned trimmed; one from get_about is only checked to be nonblank and is
    // returned as Drive sent it, and remove_own_permissions normalizes either form before
    // matching.
    std::string given = trim_unicode_space(*user_email);
    if (!given.empty()) return given;
  }
  const DriveAbout about = get_about(client);
  if (about.email && !trim_unicode_space(*about.email).empty()) return *about.email;
  throw AppError::auth(kUnknownAccount);
}

}  // namespace

void revoke_anyone_permissions(const DriveClient& client, const std::string& id, std::stop_token stop) {
  validate_drive_id(id, false);
  for (const Permission& permission : list_permissions(client, id, kAnyoneSelector, stop)) {
    if (permission.type == "anyone") delete_permission(client, id, permission.id, stop);
  }
}

std::uint64_t revoke_share_links(const DriveClient& client, const std::vector<std::string>& file_ids,
                                 std::stop_token stop) {
  std::uint64_t revoked = 0;
  for (const auto& file_id : file_ids) {
    // The id is checked inside the loop, so a bad id throws after the items before it were
    // revoked, and the count covers only finished items.
    revoke_anyone_permissions(client, validate_file_id(file_id), stop);
    ++revoked;
  }
  return revoked;
}

bool is_own_permission(const Permission& permission, std::string_view match_key) {
  // A permission without a role is not treated as owner, because an empty optional compares
  // unequal to "owner".
  if (!permission.email_address || permission.role == "owner") return false;
  return auth::same_email(trim_unicode_space(*permission.email_address), match_key);
}

std::string remove_own_permissions(const DriveClient& client, const std::filesystem::path& thumbs_dir,
                                   const std::string& id, const std::string& account_email,
                                   std::stop_token stop) {
  validate_drive_id(id, false);
  std::vector<Permission> permissions;
  try {
    permissions = list_permissions(client, id, kOwnSelector, stop);
  } catch (const AppError& e) {
    // Drive refuses the list to a mere viewer; deleting is then impossible from here anyway.
    if (e.kind() == AppErrorKind::DriveApi && e.status() == 403) throw AppError::invalid_input(kListRefused);
    throw;
  }
  const std::string match_key = auth::normalize_account_email(account_email);
  std::vector<std::string> own;
  for (const Permission& permission : permissions) {
    if (is_own_permission(permission, match_key)) own.push_back(permission.id);
  }
  // Nothing is deleted when no permission matches. Otherwise deleting stops at the first failure,
  // and the thumbnail is dropped only after every delete succeeded.
  if (own.empty()) throw AppError::invalid_input(kNoOwnPermission);
  for (const auto& permission_id : own) delete_permission(client, id, permission_id, stop);
  remove_cached_thumbnail(thumbs_dir, id);
  return id;
}

DeleteFilesResult remove_shared_drive_files(const DriveClient& client,
                                            const std::filesystem::path& thumbs_dir,
                                            const std::vector<std::string>& file_ids,
                                            const std::optional<std::string>& user_email) {
  if (file_ids.empty()) return {};
  const std::string account_email = account_email_for(client, user_email);
  std::vector<std::string> ids;
  for (const auto& id : file_ids) ids.push_back(validate_file_id(id));
  DeleteFilesResult result = delete_result_from(run_items<std::string>(ids, [&](const std::string& id) {
    const DriveClient own = client;
    return remove_own_permissions(own, thumbs_dir, id, account_email);
  }));
  // The cache is cleared when at least one item was removed, even if others failed.
  if (!result.deleted_ids.empty()) clear_folder_listing_cache(client);
  return result;
}

}  // namespace zephlane::drive
