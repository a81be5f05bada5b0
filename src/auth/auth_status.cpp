#include "auth/auth_status.h"

#include <algorithm>

#include "auth/oauth_config.h"
#include "core/utf8.h"

namespace zephlane::auth {
namespace {

constexpr std::size_t kPreviewMinimum = 19;
constexpr std::size_t kPreviewHead = 10;
constexpr std::size_t kPreviewTail = 8;

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

Json optional_u64_json(const std::optional<std::uint64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Records the about request's user as the active account and files the tokens in use under it (out
// of the legacy entry when they were there), unless the tokens in use changed since the status
// loaded them (`generation`): a switch, removal, sign-out or sign-in that landed meanwhile wins,
// and the user named may be one just removed.
void register_signed_in_account(TokenStore& store, const SignedInUser& about, std::uint64_t generation) {
  const std::string email = trim_unicode_space(*about.email);
  if (email.empty()) return;
  Database& db = *store.db();
  std::lock_guard update(accounts_registry_update_lock());
  if (store.cache_generation() != generation) return;
  // A failed read throws: saving a registry rebuilt from nothing would drop every other account.
  AccountsRegistry registry = load_accounts_registry(db);
  auto known = std::find_if(registry.accounts.begin(), registry.accounts.end(),
                            [&](const AccountSummary& a) { return same_email(a.email, email); });
  if (known != registry.accounts.end()) {
    known->name = about.name;
    known->photo_url = about.photo;
  } else {
    registry.accounts.push_back({email, about.name, about.photo});
  }
  registry.active_email = email;
  try {
    save_accounts_registry(db, registry);
  } catch (const AppError&) {
    return;  // the status still answers; the tokens stay where they were
  }
  store.file_cached_tokens_under(email, generation);  // a failed write is absorbed
}

// How often a status is built again for a session that changed while it was built; sign-ins and
// account changes come from the user, so this only ever runs out when they churn endlessly.
constexpr int kStatusBuilds = 8;

// One status built wholly within one session: `build` runs for the session in use (its token
// lookups refused once it ends) and again for the next one when it changed meanwhile, so that
// `authenticated`, the user, the accounts and `session` all belong to the session it names.
template <typename Build>
AuthStatus snapshot(TokenStore& store, const Build& build) {
  std::optional<AuthStatus> last;
  for (int attempt = 0; attempt < kStatusBuilds; ++attempt) {
    const std::string session = store.session();
    try {
      SessionGuard guard(session);
      last = build();
      last->session = session;
    } catch (const AppError& e) {
      if (!is_session_ended(e)) throw;
      continue;
    }
    if (store.session() == session) return *last;
  }
  if (!last) throw session_ended_error();
  return *last;  // still whole, for the session it names
}

AuthStatus build_auth_status(TokenStore& store, const SignedInUserLookup& lookup) {
  Database& db = *store.db();
  AuthStatus status;
  const std::string session = SessionGuard::current().value_or(store.session());

  std::optional<OAuthConfig> client = load_custom_oauth_config(db);
  if (!client) client = builtin_oauth_client();
  status.configured = client.has_value();
  if (client) status.client_id_preview = client_id_preview(client->client_id);
  status.has_builtin_oauth = builtin_oauth_client().has_value();
  try {
    status.using_custom_oauth = load_custom_oauth_config(db).has_value();
  } catch (const AppError&) {
    status.using_custom_oauth = false;
  }

  const std::optional<LoadedTokens> loaded = status.configured ? store.load_tokens() : std::nullopt;
  std::optional<SignedInUser> about;
  if (loaded) {
    status.authenticated = true;
    try {
      about = lookup(loaded->generation);
    } catch (const AppError&) {
      // Signed in but Drive is unreachable: the page still shows the signed-in state.
    }
    // A user named for tokens that changed hands meanwhile is another session's.
    if (about && about->email && store.session() == session) {
      register_signed_in_account(store, *about, loaded->generation);
    }
  }
  status.accounts = load_accounts_registry(db).accounts;
  if (about) {
    status.user_email = about->email;
    status.user_name = about->name;
    status.user_photo = about->photo;
    status.storage_used = about->storage_used;
    status.storage_limit = about->storage_limit;
  }
  return status;
}

}  // namespace

Json auth_status_to_json(const AuthStatus& status) {
  Json out = Json::object();
  out["configured"] = status.configured;
  out["authenticated"] = status.authenticated;
  out["hasBuiltinOauth"] = status.has_builtin_oauth;
  out["usingCustomOauth"] = status.using_custom_oauth;
  out["clientIdPreview"] = json::nullable(status.client_id_preview);
  out["userEmail"] = json::nullable(status.user_email);
  out["userName"] = json::nullable(status.user_name);
  out["userPhoto"] = json::nullable(status.user_photo);
  out["storageUsed"] = optional_u64_json(status.storage_used);
  out["storageLimit"] = optional_u64_json(status.storage_limit);
  out["accounts"] = serialize_accounts(status.accounts);
  out["session"] = status.session;
  return out;
}

std::string client_id_preview(std::string_view id) {
  if (id.size() < kPreviewMinimum) return std::string(id);
  std::size_t head = kPreviewHead;
  while (head > 0 && is_continuation_byte(id[head])) --head;
  std::size_t tail = id.size() - kPreviewTail;
  while (tail < id.size() && is_continuation_byte(id[tail])) ++tail;
  return std::string(id.substr(0, head)) + "..." + std::string(id.substr(tail));
}

bool has_stored_tokens(TokenStore& store) {
  return store.load_stored_tokens().has_value();
}

AuthStatus auth_status(TokenStore& store, const SignedInUserLookup& lookup) {
  return snapshot(store, [&] { return build_auth_status(store, lookup); });
}

AuthStatus stored_client_status(TokenStore& store, const OAuthConfig& stored) {
  return snapshot(store, [&] {
    AuthStatus status;
    status.configured = true;
    status.authenticated = has_stored_tokens(store);
    status.has_builtin_oauth = builtin_oauth_client().has_value();
    status.using_custom_oauth = true;
    status.client_id_preview = client_id_preview(stored.client_id);
    status.accounts = load_accounts_registry(*store.db()).accounts;
    return status;
  });
}

}  // namespace zephlane::auth
