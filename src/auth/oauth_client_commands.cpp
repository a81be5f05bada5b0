/*
 * Provides the same readers as oauth_client_changes, taking AppState instead, and registers the
 * three OAuth client commands. Each handler reads its text arguments, makes the change and answers
 * the status as JSON. Save and import answer a status built from the stored pair without asking
 * Google; reset deletes the custom client row and answers the full status.
 */
#include "auth/oauth_client_commands.h"

#include "app/dispatcher.h"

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
  return installed ? installed : web;
}

// The status after a successful store, without a request to Google.
AuthStatus stored_client_status(TokenStore& store, const OAuthConfig& stored) {
  AuthStatus status;
  status.configured = true;
  status.authenticated = has_stored_tokens(store);
  status.has_builtin_oauth = builtin_oauth_client().has_value();
  status.using_custom_oauth = true;
  status.client_id_preview = client_id_preview(stored.client_id);
  // A registry read error propagates as AppError even though the client has already been stored.
  status.accounts = load_accounts_registry(*store.db()).accounts;
  return status;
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
    // A wrapper that throws or names neither member falls through to the app's own {clientId,
    // clientSecret} shape.
    if (auto pair = read_credentials_wrapper(value)) return pair;
  } catch (const JsonError&) {
  }
  try {
    return read_oauth_config(value);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

AuthStatus save_oauth_config(AppState& state, const OAuthConfig& client) {
  TokenStore& store = *state.token_store;
  const OAuthConfig stored = store_oauth_config(*store.db(), client);
  return stored_client_status(store, stored);
}

AuthStatus import_oauth_json(AppState& state, std::string_view json_content) {
  std::optional<OAuthConfig> pair = oauth_client_from_file(json_content);
  // An unreadable file throws before anything is stored, leaving the previous client in place.
  if (!pair) throw AppError::invalid_input(kBadClientFile);
  return save_oauth_config(state, *pair);
}

AuthStatus reset_oauth_config(AppState& state) {
  // A DELETE that matches no row changes nothing, so a reset with no custom client stored still
  // succeeds.
  state.token_store->db()->with_lock([](sqlite3* conn) {
    Statement s(conn, "DELETE FROM kv_store WHERE key = ?1");
    s.bind(1, std::string_view(kOAuthConfigKey));
    s.run();
  });
  // With the row gone, the status falls back to the built-in client when the build provides one.
  return auth_status(state);
}

void register_oauth_client_commands(CommandTable& table) {
  // The command names are the keys the page invokes; every handler converts its AuthStatus with
  // auth_status_to_json.
  table.add("save_oauth_config", [](const CommandArgs& args, AppState& state) {
    std::string id = args.text("clientId");
    std::string secret = args.text("clientSecret");
    return auth_status_to_json(save_oauth_config(state, {std::move(id), std::move(secret)}));
  });
  table.add("import_oauth_json", [](const CommandArgs& args, AppState& state) {
    return auth_status_to_json(import_oauth_json(state, args.text("jsonContent")));
  });
  table.add("reset_oauth_config", [](const CommandArgs&, AppState& state) {
    return auth_status_to_json(reset_oauth_config(state));
  });
}

}  // namespace zephlane::auth
