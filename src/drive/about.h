// DriveAbout: who the signed-in user is and how much Drive storage the account has and uses,
// from Drive's about request. The sign-in status turns it into its status record; removing
// one's own shared access uses the e-mail when the page gives none.
//
//   DriveAbout about = get_about(drive, stop);   // throws AppError (Auth, Http, DriveApi)
//   if (about.email) register_account(*about.email);
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/json_read.h"
#include "drive/drive_client.h"

namespace zephlane::drive {

// The fixed field list of the about request.
inline constexpr std::string_view kAboutPath =
    "/about?fields=user(displayName,emailAddress,photoLink),storageQuota(limit,usage)";

struct DriveAbout {
  std::optional<std::string> email;  // texts exactly as received
  std::optional<std::string> name;
  std::optional<std::string> photo;
  std::optional<std::uint64_t> storage_used;   // none when absent or not a decimal number
  std::optional<std::uint64_t> storage_limit;  // none when absent or not a decimal number
  bool operator==(const DriveAbout&) const = default;
};

// Drive's about JSON → DriveAbout. Every member may be missing or null; a member twice or of
// another type (a quota sent as a number) throws JsonError.
DriveAbout drive_about_from_json(const Json& value);

// GET <base>/about on the first HTTP/2 client through send_with_retry; nothing is cached.
DriveAbout get_about(const DriveClient& client, std::stop_token stop = {});

}  // namespace zephlane::drive
