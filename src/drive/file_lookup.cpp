/*
 * Fetches one item's metadata: the id is checked with pseudo ids allowed, one GET on the metadata
 * client asks for the listing fields, and the body is read strictly into a DriveFile.
 */
#include "drive/file_lookup.h"

namespace zephlane::drive {

DriveFile get_file(const DriveClient& client, const std::string& id,
                   const std::optional<std::string>& resource_key, std::stop_token stop) {
  validate_drive_id(id, true);
  const std::string url = client.base_url() + "/files/" + id + "?fields=" + std::string(kDriveFileFields) +
                          "&supportsAllDrives=true";
  http::HeaderList headers;
  // A resource key adds a header only when resource_key_header yields one; otherwise the request
  // goes without it.
  if (resource_key) {
    if (auto header = resource_key_header(id, *resource_key)) headers.push_back(std::move(*header));
  }
  return send_with_retry(
      client, *client.pool().meta, [&] { return http::Request{.url = url, .headers = headers}; },
      [](const http::Response& r) { return drive_file_from_json(json::parse_strict(r.body)); }, stop);
}

}  // namespace zephlane::drive
