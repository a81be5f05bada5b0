/*
 * Reads, checks and stores the custom OAuth client, which is kept as a JSON record under one
 * key-value row, and picks it over the built-in client when both exist. Every pair is validated
 * before it is written, so stored values are trimmed. A row that reads back blank counts as no
 * custom client, so the built-in one applies.
 */
#include "auth/oauth_config.h"

#include "auth/token_store.h"
#include "core/utf8.h"

namespace zephlane::auth {

OAuthConfig read_oauth_config(const Json& value) {
  json::RecordReader r(value, "OAuthConfig", {"clientId", "clientSecret"});
  return {r.string("clientId"), r.string("clientSecret")};
}

Json oauth_config_to_json(const OAuthConfig& config) {
  Json out = Json::object();
  out["clientId"] = config.client_id;
  out["clientSecret"] = config.client_secret;
  return out;
}

std::optional<OAuthConfig> oauth_client_from(std::string_view id, std::string_view secret) {
  OAuthConfig c{trim_unicode_space(id), trim_unicode_space(secret)};
  if (c.client_id.empty() || c.client_secret.empty()) return std::nullopt;
  return c;
}

std::optional<OAuthConfig> load_custom_oauth_config(Database& db) {
  std::optional<std::string> text = kv_get(db, kOAuthConfigKey);
  if (!text) return std::nullopt;
  OAuthConfig stored;
  try {
    stored = read_oauth_config(json::parse_strict(*text));
  } catch (const JsonError& e) {
    throw AppError::json(e.what());
  }
  // A row whose id or secret is blank after trimming counts as absent; otherwise the stored values
  // are returned as read.
  if (!oauth_client_from(stored.client_id, stored.client_secret)) return std::nullopt;
  return stored;
}

std::optional<OAuthConfig> effective_oauth_client(Database& db, const std::optional<OAuthConfig>& builtin) {
  if (auto custom = load_custom_oauth_config(db)) return custom;
  return builtin;
}

std::optional<OAuthConfig> effective_oauth_client(TokenStore& store) {
  return effective_oauth_client(*store.db(), builtin_oauth_client());
}

OAuthConfig require_oauth_client(const std::optional<OAuthConfig>& client) {
  if (!client) throw AppError::auth(kNoOAuthClient);
  return *client;
}

OAuthConfig validate_oauth_config(const OAuthConfig& config) {
  auto trimmed = oauth_client_from(config.client_id, config.client_secret);
  if (!trimmed) throw AppError::invalid_input(kBlankOAuthClient);
  return *trimmed;
}

// Validation throws before kv_set, so a blank pair leaves the stored row untouched.
OAuthConfig store_oauth_config(Database& db, const OAuthConfig& config) {
  OAuthConfig trimmed = validate_oauth_config(config);
  kv_set(db, kOAuthConfigKey, oauth_config_to_json(trimmed).dump());
  return trimmed;
}

}  // namespace zephlane::auth
