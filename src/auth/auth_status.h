// AuthStatus: the one record through which the page learns the sign-in state: whether an OAuth
// client is available and which, whether tokens are stored, who the user is, the Drive quota and
// the signed-in accounts. `get_auth_status` answers it, and every sign-in, account and OAuth
// client command ends with one. Building it with tokens stored asks who is signed in (Drive's
// about request, through a lookup the caller hands in) and records the user it names as the
// active account (registry and that account's token entry), so it is not a pure read.
//
//   AuthStatus status = auth_status(store, lookup);  // throws AppError (custom client or registry
//   unreadable) return auth_status_to_json(status);
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/accounts_registry.h"
#include "auth/oauth_config.h"
#include "auth/token_store.h"
#include "core/json_read.h"

namespace zephlane::auth {

struct AuthStatus {
  bool configured = false;     // a custom or built-in OAuth client exists
  bool authenticated = false;  // configured and tokens stored (stays true when the about request fails)
  bool has_builtin_oauth = false;
  bool using_custom_oauth = false;
  std::optional<std::string> client_id_preview;  // of the client in use; none when not configured
  std::optional<std::string> user_email;         // the five user and quota members: from the about
  std::optional<std::string> user_name;          // request, none unless it succeeded
  std::optional<std::string> user_photo;
  std::optional<std::uint64_t> storage_used;
  std::optional<std::uint64_t> storage_limit;
  std::vector<AccountSummary> accounts;  // the registry's, in stored order
  // The sign-in session the status belongs to (TokenStore::session): it changes whenever the
  // tokens in use change hands, so the page can tell a new session from a status that names
  // nobody yet. A status is built wholly within it, and built again when it changed meanwhile.
  std::string session;
  bool operator==(const AuthStatus&) const = default;
};

// Every key always present, in the order configured, authenticated, hasBuiltinOauth,
// usingCustomOauth, clientIdPreview, userEmail, userName, userPhoto, storageUsed, storageLimit,
// accounts, session.
Json auth_status_to_json(const AuthStatus& status);

// An id of 19 bytes or more: its first 10 bytes, "...", its last 8 bytes; a shorter one whole.
// A cut that would split a multi-byte character keeps only the whole characters on its side.
std::string client_id_preview(std::string_view client_id);

// Whether load_stored_tokens finds tokens (filling the token cache when it does). Throws AppError
// when the accounts registry cannot be read.
bool has_stored_tokens(TokenStore& store);

// Who is signed in and the account's quota, as Drive's about request tells it.
struct SignedInUser {
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> photo;
  std::optional<std::uint64_t> storage_used;
  std::optional<std::uint64_t> storage_limit;
};
// Asks Google who holds the tokens in use of `generation` (TokenStore::cache_generation when they
// were loaded); throws AppError when it cannot tell, or when those are no longer the tokens in use.
using SignedInUserLookup = std::function<SignedInUser(std::uint64_t generation)>;

// The status; asks `lookup` when tokens are stored and registers the user it names as the active
// account. Throws AppError: Database, Json or InvalidInput (poisoned lock) when the custom client
// or the accounts registry cannot be read. A failed lookup, registry save or token re-save is
// absorbed.
AuthStatus auth_status(TokenStore& store, const SignedInUserLookup& lookup);

// The status right after a custom client was stored, without asking Google.
AuthStatus stored_client_status(TokenStore& store, const OAuthConfig& stored);

}  // namespace zephlane::auth
