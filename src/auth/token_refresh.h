// Access-token refresh: hands out an access token Google will accept. The stored token is
// used while it has more than 60 s left; otherwise (or when forced, e.g. after a 401) a new
// one is fetched from the token endpoint with the stored refresh token and saved through the
// token store. All refreshes run one at a time under the store's refresh lock, so many
// requests that find the token expired at once cause one call to Google.
//
// The token-endpoint POST, the answer reader and the expiry rule are shared with the sign-in's
// code exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "auth/token_store.h"
#include "http/http_client.h"

namespace zephlane::auth {

inline constexpr std::int64_t kExpiryMarginSeconds = 60;
inline constexpr std::int64_t kDefaultLifetimeSeconds = 3600;
inline constexpr std::int64_t kMinimumLifetimeSeconds = 60;
inline constexpr const char* kDefaultTokenType = "Bearer";

struct GoogleTokenResponse {
  std::string access_token;
  std::optional<std::int64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> token_type;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "a=b&c=d" with names and values percent-encoded (application/x-www-form-urlencoded).
std::string encode_form(const FormFields& fields);
// POSTs the form to the token endpoint on `client`; no time-out of its own. Throws AppError Http
// when nothing comes back, Cancelled when `stop` ends it.
http::Response token_endpoint_post(http::HttpClient& client, const std::string& token_url,
                                   const FormFields& fields, std::stop_token stop = {});
// Reads a token answer's body; throws AppError Http (a decode error) when it is not one.
GoogleTokenResponse parse_token_response(const http::Response& response);
// now + expires_in when it is 61 or more, now + 60 when it is 60 or less, now + 3600 when absent.
std::int64_t token_expires_at(std::int64_t now_unix, std::optional<std::int64_t> expires_in);

// The access token to send. The new tokens go to the entry the refreshed ones were loaded for;
// when that account was signed out or removed meanwhile nothing is saved and the refresh fails
// as not signed in. Throws AppError: Auth (nothing stored, no refresh token, no OAuth client,
// refused refresh, signed out meanwhile), Http, Database/Json (custom client unreadable, accounts
// registry unreadable), Io (save), Cancelled when `stop` ends the token request.
std::string refresh_access_token(TokenStore& store, bool force, std::stop_token stop = {});

}  // namespace zephlane::auth
