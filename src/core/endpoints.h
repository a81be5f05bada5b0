// Google's addresses the back end talks to. Each is a setting with Google's real address as
// its default, overridable by the environment so tests and end-to-end runs can point the app
// at a local stand-in.
#pragma once

#include <string>

namespace zephlane {

struct GoogleEndpoints {
  std::string oauth_auth_url;    // ZEPHLANE_OAUTH_AUTH_URL
  std::string oauth_token_url;   // ZEPHLANE_OAUTH_TOKEN_URL
  std::string drive_api_url;     // ZEPHLANE_DRIVE_API_URL (…/drive/v3, no trailing slash)
  std::string drive_upload_url;  // ZEPHLANE_DRIVE_UPLOAD_URL (…/upload/drive/v3)

  static GoogleEndpoints google();
  // Google's addresses, each replaced by its environment variable when that is set and not empty.
  static GoogleEndpoints from_env();
};

}  // namespace zephlane
