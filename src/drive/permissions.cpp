/*
 * Reads and deletes an item's Drive permissions over the metadata client, parsing the list answer
 * strictly into Permission values.
 */
#include "drive/permissions.h"

namespace zephlane::drive {

std::vector<Permission> permissions_from_json(const Json& value) {
  if (!value.is_object()) json::fail_type(value, "struct PermissionListWire");
  json::RecordReader list(value, "PermissionListWire", {});
  // The list must be an object holding a permissions array; an item that is not an object fails
  // the whole parse rather than being skipped.
  const Json& items = list.require("permissions");
  if (!items.is_array()) json::fail_type(items, "a sequence");
  std::vector<Permission> out;
  out.reserve(items.size());
  for (const Json& item : items) {
    if (!item.is_object()) json::fail_type(item, "struct PermissionWire");
    json::RecordReader r(item, "PermissionWire", {});
    out.push_back({.id = r.string("id"),
                   .type = r.string("type"),
                   .email_address = r.optional_string("emailAddress"),
                   .role = r.optional_string("role")});
  }
  return out;
}

std::vector<Permission> list_permissions(const DriveClient& client, const std::string& file_id,
                                         std::string_view selector, std::stop_token stop) {
  // The selector goes into the fields parameter as given, so it decides which Permission fields
  // come back filled; e.g. "permissions(id,type)" leaves e-mail and role empty.
  const std::string url = client.base_url() + "/files/" + file_id +
                          "/permissions?supportsAllDrives=true&fields=" + std::string(selector);
  return send_with_retry(
      client, *client.pool().meta, [&] { return http::Request{.url = url}; },
      [](const http::Response& r) { return permissions_from_json(json::parse_strict(r.body)); }, stop);
}

void delete_permission(const DriveClient& client, const std::string& file_id,
                       const std::string& permission_id, std::stop_token stop) {
  const std::string url =
      client.base_url() + "/files/" + file_id + "/permissions/" + permission_id + "?supportsAllDrives=true";
  // also_success = 404 makes a permission that is already gone return normally; the answer body is
  // ignored.
  send_with_retry(
      client, *client.pool().meta, [&] { return http::Request{.method = "DELETE", .url = url}; },
      [](const http::Response&) {}, stop, SendOptions{.also_success = 404});
}

}  // namespace zephlane::drive
