// Drive permissions of a file: list, create and delete.
#include <algorithm>
#include <set>

#include "fakes/drive_answers.h"
#include "fakes/drive_routes.h"

namespace zephlane::fakes {
namespace {

using nlohmann::json;

// Field selections passed to selected for the single-permission answer and the list answer.
constexpr const char* kPermissionDefault = "kind,id,type,role";
constexpr const char* kPermissionListDefault = "kind,permissions(kind,id,type,role,emailAddress)";

Reply list_permissions(const Call& call, FakeState& state) {
  // The bearer check runs first, then visibility of the file named by the first capture. A denial
  // from either is returned unchanged.
  if (auto denied = check_bearer(call, state)) return *denied;
  const auto found = visible_item(call, state, call.captures.at(0));
  if (auto* denied = std::get_if<Reply>(&found)) return *denied;
  json answer = {{"kind", "drive#permissionList"}, {"permissions", json::array()}};
  for (const auto& p : std::get<DriveItem>(found).permissions)
    answer["permissions"].push_back(permission_record(p));
  return selected(call, 200, answer, kPermissionListDefault);
}

// The permission a create body asks for, or the 400 Drive sends for it.
std::variant<DrivePermission, Reply> requested_permission(const Call& call) {
  // Built once on first use and shared by every later call.
  static const std::set<std::string> kTypes = {"user", "group", "domain", "anyone"};
  static const std::set<std::string> kRoles = {"owner",  "organizer", "fileOrganizer",
                                               "writer", "commenter", "reader"};
  // Parsed without exceptions. A malformed body or a non-object such as an array gets the 400
  // parse error.
  const json body = json::parse(call.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return google_error(400, "Parse Error", "parseError", "");
  DrivePermission permission;
  // get<std::string> throws when a field is not a string; for example "type": 5 becomes the 400
  // "Invalid Value".
  try {
    if (!body.contains("type"))
      return google_error(400, "The permission type field is required.", "required", "");
    if (!body.contains("role"))
      return google_error(400, "The permission role field is required.", "required", "");
    permission.type = body.at("type").get<std::string>();
    permission.role = body.at("role").get<std::string>();
    if (body.contains("emailAddress")) permission.email_address = body.at("emailAddress").get<std::string>();
  } catch (const json::exception&) {
    return google_error(400, "Invalid Value", "invalid", "");
  }
  // Checks run in a fixed order: missing fields, wrong JSON types, unknown values, then a required
  // email. So {"type":"user","role":"reader"} passes the earlier checks and fails only at the
  // email.
  if (!kTypes.count(permission.type)) return google_error(400, "Invalid permission type.", "invalid", "");
  if (!kRoles.count(permission.role)) return google_error(400, "Invalid permission role.", "invalid", "");
  // domain and anyone need no email, and one given with them is kept.
  if ((permission.type == "user" || permission.type == "group") && !permission.email_address) {
    return google_error(400, "The permission emailAddress field is required.", "required", "");
  }
  return permission;
}

Reply create_permission(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string& id = call.captures.at(0);
  const auto found = visible_item(call, state, id);
  if (auto* denied = std::get_if<Reply>(&found)) return *denied;
  auto requested = requested_permission(call);
  if (auto* bad = std::get_if<Reply>(&requested)) return *bad;

  DrivePermission permission = std::get<DrivePermission>(std::move(requested));
  // The id is drawn before the update, so an id is used up even when the update finds no item.
  permission.id = state.drive_model.next_permission_id();
  // A link for "anyone" is the item's own webViewLink; the fake does not make one up.
  if (!state.drive_model.update(id, [&](DriveItem& item) { item.permissions.push_back(permission); })) {
    return file_not_found(id);
  }
  return selected(call, 200, permission_record(permission), kPermissionDefault);
}

Reply remove_permission(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string& id = call.captures.at(0);
  const std::string& permission_id = call.captures.at(1);
  const auto found = visible_item(call, state, id);
  if (auto* denied = std::get_if<Reply>(&found)) return *denied;
  bool removed = false;
  // update's result is ignored here. If the item vanished, removed stays false and the answer is
  // the permission 404.
  state.drive_model.update(id, [&](DriveItem& item) {
    removed =
        std::erase_if(item.permissions, [&](const DrivePermission& p) { return p.id == permission_id; }) > 0;
  });
  if (!removed) return google_error(404, "Permission not found: " + permission_id + ".", "notFound", "");
  return no_content();
}

}  // namespace

void add_permission_routes(Router& router, FakeState& state) {
  // Each [^/]+ group takes one path segment, so an id containing '/' matches no route.
  router.add("GET", "/drive/v3/files/([^/]+)/permissions",
             [&state](const Call& call) { return list_permissions(call, state); });
  router.add("POST", "/drive/v3/files/([^/]+)/permissions",
             [&state](const Call& call) { return create_permission(call, state); });
  router.add("DELETE", "/drive/v3/files/([^/]+)/permissions/([^/]+)",
             [&state](const Call& call) { return remove_permission(call, state); });
}

}  // namespace zephlane::fakes
