// Drive permissions: who may open an item and how — a user or group by e-mail, a domain, or
// anyone with the link. Sharing adds an "anyone" permission; revoking links and removing one's
// own shared access list an item's permissions and delete the matching ones.
//
//   for (const Permission& p : list_permissions(drive, id, "permissions(id,type)"))
//     if (p.type == "anyone") delete_permission(drive, id, p.id);
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_read.h"
#include "drive/drive_client.h"

namespace zephlane::drive {

struct Permission {
  std::string id;
  std::string type;  // "user", "group", "domain", "anyone"
  std::optional<std::string> email_address;
  std::optional<std::string> role;  // "owner", "writer", "commenter", "reader"
  bool operator==(const Permission&) const = default;
};

// {"permissions": [{id, type, emailAddress?, role?}, ...]}; throws JsonError (a missing id or
// type, a key twice, a wrong type).
std::vector<Permission> permissions_from_json(const Json& value);

// The item's permissions with the fields named by `selector` (e.g. "permissions(id,type)").
std::vector<Permission> list_permissions(const DriveClient& client, const std::string& file_id,
                                         std::string_view selector, std::stop_token stop = {});

// Deletes one permission; one that is already gone (404) counts as deleted.
void delete_permission(const DriveClient& client, const std::string& file_id,
                       const std::string& permission_id, std::stop_token stop = {});

}  // namespace zephlane::drive
