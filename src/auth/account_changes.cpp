#include "auth/account_changes.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "auth/accounts_registry.h"
#include "auth/auth_status.h"
#include "core/utf8.h"

namespace zephlane::auth {
namespace {

std::optional<StoredTokens> read_account_tokens(TokenStore& store, const std::string& email) {
  return store.read_tokens_entry(token_account_name(email),
                                 fallback_token_path(store.fallback_path(), email));
}

bool holds_one_of(const std::vector<StoredTokens>& grants, const StoredTokens& tokens) {
  return std::any_of(grants.begin(), grants.end(),
                     [&](const StoredTokens& t) { return same_grant(t, tokens); });
}

// The legacy entry goes too when it holds one of `grants`: the tokens of a sign-in filed under the
// account before the legacy entry was emptied on filing, which would sign the account in again.
// An item that could not be read may hold one: it is noted, so it is never read again and is
// settled later, and the file then goes alone when it holds one. Tokens in use that hold one of
// `grants` leave with them, so the note never keeps them in a file.
void delete_legacy_copy(TokenStore& store, const std::vector<StoredTokens>& grants) {
  const TokenStore::EntryRead legacy = store.read_entry(kLegacyTokensAccount, store.fallback_path());
  if (legacy.item_unread) {
    const std::optional<StoredTokens> in_use = store.cached_tokens();
    const bool leaving = in_use && holds_one_of(grants, *in_use);
    store.note_left_behind(kLegacyTokensAccount,
                           leaving ? TokenStore::InUse::Leaves : TokenStore::InUse::Stays);
  }
  if (legacy.tokens && holds_one_of(grants, *legacy.tokens)) {
    store.delete_tokens_entry(kLegacyTokensAccount, store.fallback_path());
  }
}

// remove_account on a registry already loaded under the update lock; `email` is trimmed. A deletion
// that fails ends it before the registry or the cache change, so the status goes on saying what
// the next start will find.
void remove_from_registry(TokenStore& store, AccountsRegistry registry, const std::string& email) {
  const bool was_active = registry.active_email && same_email(*registry.active_email, email);
  std::vector<StoredTokens> grants;
  if (auto stored = read_account_tokens(store, email)) grants.push_back(std::move(*stored));
  if (was_active) {
    if (auto in_use = store.cached_tokens()) grants.push_back(std::move(*in_use));
  }
  store.delete_tokens_entry(token_account_name(email), fallback_token_path(store.fallback_path(), email));
  delete_legacy_copy(store, grants);
  std::erase_if(registry.accounts, [&](const AccountSummary& a) { return same_email(a.email, email); });
  if (was_active) {
    store.clear_cached_tokens();
    registry.active_email.reset();
    if (!registry.accounts.empty()) {
      registry.active_email = registry.accounts.front().email;
      if (auto tokens = read_account_tokens(store, *registry.active_email)) {
        store.set_cached_tokens(*tokens, registry.active_email);
      }
    }
  }
  save_accounts_registry(*store.db(), registry);
}

}  // namespace

void remove_account(TokenStore& store, std::string_view email) {
  const std::string trimmed = trim_unicode_space(email);
  std::lock_guard update(accounts_registry_update_lock());
  // Loaded before anything is deleted: a failed read changes nothing.
  remove_from_registry(store, load_accounts_registry(*store.db()), trimmed);
}

bool switch_account(TokenStore& store, std::string_view email) {
  const std::string trimmed = trim_unicode_space(email);
  std::lock_guard update(accounts_registry_update_lock());
  AccountsRegistry registry = load_accounts_registry(*store.db());
  auto account = std::find_if(registry.accounts.begin(), registry.accounts.end(),
                              [&](const AccountSummary& a) { return same_email(a.email, trimmed); });
  if (account == registry.accounts.end()) {
    throw AppError::auth(kAccountNotFoundPrefix + trimmed + kAccountNotFoundSuffix);
  }
  const std::string stored = account->email;
  if (registry.active_email && same_email(*registry.active_email, stored) && store.in_use_for(stored)) {
    return false;
  }
  std::optional<StoredTokens> tokens = read_account_tokens(store, stored);
  if (!tokens) throw AppError::auth(kSessionExpiredPrefix + stored + kSessionExpiredSuffix);
  registry.active_email = stored;
  save_accounts_registry(*store.db(), registry);
  store.set_cached_tokens(*tokens, stored);
  return true;
}

void sign_out_active_account(TokenStore& store) {
  std::lock_guard update(accounts_registry_update_lock());
  // A failed read throws here; reading it as "no active account" would delete the legacy tokens.
  AccountsRegistry registry = load_accounts_registry(*store.db());
  if (registry.active_email) {
    const std::string active = trim_unicode_space(*registry.active_email);
    remove_from_registry(store, std::move(registry), active);
  } else {
    // Deleted first: tokens a failed deletion leaves stay in use, as the next start would find them.
    store.delete_tokens_entry(kLegacyTokensAccount, store.fallback_path());
    store.clear_cached_tokens();
  }
}

}  // namespace zephlane::auth
