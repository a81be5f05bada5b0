/*
 * Turns Drive's about JSON into DriveAbout and fetches it. member treats a missing key and a JSON
 * null alike, object_member also rejects a value that is not an object, and string_member reads a
 * string, so each DriveAbout field stays empty when it is absent. get_about builds the request
 * inside a lambda that send_with_retry calls, and parses only the body that the response callback
 * receives.
 */
#include "drive/about.h"

namespace zephlane::drive {
namespace {

const Json* member(const Json& object, std::string_view key) {
  const auto it = object.find(std::string(key));
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

const Json* object_member(const Json& object, std::string_view key, std::string_view record) {
  const Json* v = member(object, key);
  if (v && !v->is_object()) json::fail_type(*v, "struct " + std::string(record));
  return v;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  return json::read_string(*v);
}

}  // namespace

DriveAbout drive_about_from_json(const Json& value) {
  if (!value.is_object()) json::fail_type(value, "struct AboutWire");
  DriveAbout about;
  if (const Json* user = object_member(value, "user", "AboutUserWire")) {
    about.name = string_member(*user, "displayName");
    about.email = string_member(*user, "emailAddress");
    about.photo = string_member(*user, "photoLink");
  }
  if (const Json* quota = object_member(value, "storageQuota", "AboutQuotaWire")) {
    // Quota figures arrive as strings and are converted here, so a number-typed value throws in
    // read_string.
    if (auto limit = string_member(*quota, "limit")) about.storage_limit = parse_drive_u64(*limit);
    if (auto usage = string_member(*quota, "usage")) about.storage_used = parse_drive_u64(*usage);
  }
  return about;
}

DriveAbout get_about(const DriveClient& client, std::stop_token stop) {
  const std::string url = client.base_url() + std::string(kAboutPath);
  return send_with_retry(
      client, *client.pool().primary_client(), [&] { return http::Request{.url = url}; },
      [](const http::Response& r) { return drive_about_from_json(json::parse_strict(r.body)); }, stop);
}

}  // namespace zephlane::drive
