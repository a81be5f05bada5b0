/*
 * Converts the stored token record between JSON and StoredTokens. parse_stored_tokens wraps the
 * strict reader and turns any JsonError into an absent record, the writer emits the keys in stored
 * order, and same_grant compares two records by their grant.
 */
#include "auth/stored_tokens.h"

namespace zephlane::auth {

StoredTokens read_stored_tokens(const Json& value) {
  json::RecordReader r(value, "StoredTokens", {"access_token", "refresh_token", "expires_at", "token_type"});
  StoredTokens t;
  t.access_token = r.string("access_token");
  t.refresh_token = r.optional_string("refresh_token");
  t.expires_at = json::read_i64(r.require("expires_at"));
  t.token_type = r.string("token_type");
  return t;
}

Json stored_tokens_to_json(const StoredTokens& tokens) {
  Json out = Json::object();
  out["access_token"] = tokens.access_token;
  out["refresh_token"] = json::nullable(tokens.refresh_token);
  out["expires_at"] = tokens.expires_at;
  out["token_type"] = tokens.token_type;
  return out;
}

std::optional<StoredTokens> parse_stored_tokens(std::string_view text) {
  try {
    return read_stored_tokens(json::parse_strict(text));
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

bool same_grant(const StoredTokens& a, const StoredTokens& b) {
  // When either side has a refresh token, that token decides: a record with one and a record
  // without one never match, even when their access tokens agree.
  if (a.refresh_token || b.refresh_token) return a.refresh_token == b.refresh_token;
  return a.access_token == b.access_token;
}

}  // namespace zephlane::auth
