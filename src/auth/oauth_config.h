// OAuthConfig: the Google OAuth client (id and secret) the sign-in and the refresh present to
// Google. A custom client the user saved (kv_store "oauth_config", stored trimmed) wins over
// the built-in client compiled into the build (CMake cache variables ZEPHLANE_OAUTH_CLIENT_ID /
// ZEPHLANE_OAUTH_CLIENT_SECRET, empty by default); with neither, sign-in and refresh fail.
//
//   OAuthConfig client = require_oauth_client(effective_oauth_client(store));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/database.h"
#include "core/json_read.h"

namespace zephlane::auth {

class TokenStore;

inline constexpr const char* kOAuthConfigKey = "oauth_config";
inline constexpr const char* kNoOAuthClient = "Chưa cấu hình Google OAuth Client ID.";
inline constexpr const char* kBlankOAuthClient = "Client ID và Client Secret không được để trống.";

struct OAuthConfig {
  std::string client_id;
  std::string client_secret;
  bool operator==(const OAuthConfig&) const = default;
};

// Both keys required, any order, others ignored. Throws JsonError.
OAuthConfig read_oauth_config(const Json& value);
// {"clientId", "clientSecret"}.
Json oauth_config_to_json(const OAuthConfig& config);

// The stored custom client; none without a row or when either value is blank. Throws AppError:
// Database/InvalidInput from the read, Json when the row is not a client record.
std::optional<OAuthConfig> load_custom_oauth_config(Database& db);
// The compiled-in client, trimmed; none when either value is blank.
std::optional<OAuthConfig> builtin_oauth_client();
// The trimmed pair; none when either is blank (the rule builtin_oauth_client applies).
std::optional<OAuthConfig> oauth_client_from(std::string_view id, std::string_view secret);
// The custom client, else `builtin`. Errors of the custom read pass through.
std::optional<OAuthConfig> effective_oauth_client(Database& db, const std::optional<OAuthConfig>& builtin);
std::optional<OAuthConfig> effective_oauth_client(TokenStore& store);
// Throws Auth "Chưa cấu hình Google OAuth Client ID." when none.
OAuthConfig require_oauth_client(const std::optional<OAuthConfig>& client);
// Trimmed pair; throws InvalidInput "Client ID và Client Secret không được để trống." when blank.
OAuthConfig validate_oauth_config(const OAuthConfig& config);
// Validates, stores the trimmed pair under "oauth_config" and returns it.
OAuthConfig store_oauth_config(Database& db, const OAuthConfig& config);

}  // namespace zephlane::auth
