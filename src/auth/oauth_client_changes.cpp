/*
 * Stores a custom OAuth client, from typed values or from a downloaded client file, and answers
 * the status without asking Google. Reading a file tries Google's wrapper shape first and then the
 * app's own record; if neither reads, the result is none, which import turns into InvalidInput.
 * Deleting runs one DELETE on the kv_store row while holding the database lock.
 */
#include "auth/oauth_client_changes.h"

namespace zephlane::auth {
namespace {

std::optional<OAuthConfig> read_credentials_body(const Json* body) {
  if (!body || body->is_null()) return std::nullopt;
  json::RecordReader r(*body, "GoogleCredentialsBody", {"client_id", "client_secret"});
  return OAuthConfig{r.string("client_id"), r.string("client_secret")};
}

// Both members are read before either is chosen: a malformed `web` spoils a good `installed`.
std::optional<OAuthConfig> read_credentials_wrapper(const Json& value) {
  json::RecordReader r(value, "GoogleCredentialsWrapper", {"installed", "web"});
  std::optional<OAuthConfig> installed = read_credentials_body(r.find("installed"));
  std::optional<OAuthConfig> web = read_credentials_body(r.find("web"));
  // When both members are present, `installed` wins over `web`.
  return installed ? installed : web;
}

}  // namespace

std::optional<OAuthConfig> oauth_client_from_file(std::string_view text) {
  Json value;
  try {
    value = json::parse_strict(text);
  } catch (const JsonError&) {
    return std::nullopt;
  }
  try {
    // A wrapper that fails to read, or that has neither member, falls through to the app's own
    // record shape.
    if (auto pair = read_credentials_wrapper(value)) return pair;
  } catch (const JsonError&) {
  }
  try {
    return read_oauth_config(value);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

AuthStatus save_oauth_config(TokenStore& store, const OAuthConfig& client) {
  // The preview is built from the pair store_oauth_config returns, not from the argument, so the
  // status shows the client as it was stored.
  const OAuthConfig stored = store_oauth_config(*store.db(), client);
  return stored_client_status(store, stored);
}

AuthStatus import_oauth_json(TokenStore& store, std::string_view json_content) {
  std::optional<OAuthConfig> pair = oauth_client_from_file(json_content);
  if (!pair) throw AppError::invalid_input(kBadClientFile);
  return save_oauth_config(store, *pair);
}

void delete_custom_oauth_config(Database& db) {
  db.with_lock([](sqlite3* conn) {
    Statement s(conn, "DELETE FROM kv_store WHERE key = ?1");
    s.bind(1, std::string_view(kOAuthConfigKey));
    s.run();
  });
}

}  // namespace zephlane::auth
