/*
 * Hands out an access token for the token store and refreshes it at the token endpoint when
 * needed. refresh_access_token loads the record under the refresh lock, posts a refresh_token
 * grant built by encode_form, reads the answer with parse_token_response, derives the expiry with
 * token_expires_at and saves the result through save_refreshed_tokens.
 */
#include "auth/token_refresh.h"

#include <limits>

#include "auth/oauth_config.h"
#include "core/logging.h"

namespace zephlane::auth {
namespace {

constexpr const char* kRefreshLog = "zephlane_lib::auth::refresh";
constexpr const char* kNotSignedIn = "Bạn chưa đăng nhập tài khoản Google Drive.";
constexpr const char* kNoRefreshToken = "Không có refresh token. Vui lòng đăng nhập lại Google Drive.";

// A space becomes '+'. Every other byte outside letters, digits and *-._ becomes %XX, so
// multi-byte UTF-8 is encoded byte by byte: 'é' (C3 A9) gives %C3%A9.
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

GoogleTokenResponse read_token_response(const Json& value) {
  json::RecordReader r(value, "GoogleTokenResponse",
                       {"access_token", "expires_in", "refresh_token", "token_type"});
  GoogleTokenResponse out;
  out.access_token = r.string("access_token");
  // When expires_in is missing it stays empty, so token_expires_at falls back to the default
  // lifetime.
  if (const Json* v = r.present("expires_in")) out.expires_in = json::read_i64(*v);
  out.refresh_token = r.optional_string("refresh_token");
  out.token_type = r.optional_string("token_type");
  return out;
}

}  // namespace

std::string encode_form(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    append_form_encoded(out, name);
    out += '=';
    append_form_encoded(out, value);
  }
  return out;
}

http::Response token_endpoint_post(http::HttpClient& client, const std::string& token_url,
                                   const FormFields& fields, std::stop_token stop) {
  http::Request request;
  request.method = "POST";
  request.url = token_url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = encode_form(fields);
  try {
    return client.send(request, stop);
  } catch (const http::HttpError& e) {
    // A stop through `stop` surfaces as AppError::cancelled instead of the HTTP error's own
    // mapping.
    if (e.kind() == http::ErrorKind::Cancelled) throw AppError::cancelled();
    throw e.to_app_error();
  }
}

GoogleTokenResponse parse_token_response(const http::Response& response) {
  try {
    return read_token_response(json::parse_strict(response.body));
  } catch (const JsonError& e) {
    throw AppError::http("error decoding response body", {e.what()});
  }
}

std::int64_t token_expires_at(std::int64_t now_unix, std::optional<std::int64_t> expires_in) {
  std::int64_t lifetime = kDefaultLifetimeSeconds;
  // Short lifetimes are raised to the minimum: at now 1000, expires_in 30 gives 1060, expires_in
  // 3599 gives 4599, and an absent value gives 4600.
  if (expires_in) lifetime = *expires_in > kMinimumLifetimeSeconds ? *expires_in : kMinimumLifetimeSeconds;
  std::int64_t sum;
  // A sum past the 64-bit range saturates to the largest value instead of wrapping negative, which
  // would make the token look already expired.
  if (__builtin_add_overflow(now_unix, lifetime, &sum)) return std::numeric_limits<std::int64_t>::max();
  return sum;
}

std::string refresh_access_token(TokenStore& store, bool force, std::stop_token stop) {
  std::lock_guard refresh(store.refresh_lock());
  // Read only now: a refresh that queued behind another sees the token that one saved.
  const std::optional<LoadedTokens> loaded = store.load_tokens();
  if (!loaded) throw AppError::auth(kNotSignedIn);
  const StoredTokens& tokens = loaded->tokens;
  // With the 60 s margin, expires_at 1100 is returned as is at now 1000 (1100 > 1060). At now 1050
  // the check 1100 > 1110 fails, so the token is refreshed.
  if (!force && tokens.expires_at > store.now_unix() + kExpiryMarginSeconds) return tokens.access_token;
  if (!tokens.refresh_token) throw AppError::auth(kNoRefreshToken);
  const OAuthConfig client = require_oauth_client(effective_oauth_client(store));

  log::debug(kRefreshLog, "refreshing the access token", {{"forced", force ? "true" : "false"}});
  const http::Response response = token_endpoint_post(*store.http(), store.token_url(),
                                                      {{"client_id", client.client_id},
                                                       {"client_secret", client.client_secret},
                                                       {"refresh_token", *tokens.refresh_token},
                                                       {"grant_type", "refresh_token"}},
                                                      stop);
  // Any status outside 2xx fails as an auth error that carries the status and the body. Nothing is
  // saved in that case.
  if (response.status < 200 || response.status > 299) {
    log::warn(kRefreshLog, "token endpoint refused the refresh",
              {{"status", std::to_string(response.status)}});
    throw AppError::auth("Làm mới token thất bại (" + std::to_string(response.status) +
                         "): " + response.body);
  }
  GoogleTokenResponse answer = parse_token_response(response);

  StoredTokens fresh;
  fresh.access_token = std::move(answer.access_token);
  // When the answer has no refresh token, the old one is kept, so later same_grant checks still
  // match this record's entry.
  fresh.refresh_token = answer.refresh_token ? std::move(answer.refresh_token) : tokens.refresh_token;
  fresh.expires_at = token_expires_at(store.now_unix(), answer.expires_in);
  fresh.token_type = answer.token_type ? std::move(*answer.token_type) : std::string(kDefaultTokenType);
  // The store gets the record as it was loaded, so it can find where that grant lives now.
  if (!store.save_refreshed_tokens(*loaded, fresh)) {
    // Signed out while Google answered: the tokens belong to nobody signed in any more.
    log::info(kRefreshLog, "the account was signed out during the refresh; nothing saved");
    throw AppError::auth(kNotSignedIn);
  }
  return fresh.access_token;
}

}  // namespace zephlane::auth
