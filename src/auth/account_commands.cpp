/*
 * Command handlers that switch, remove or sign out Google accounts. Each takes the accounts
 * registry's update lock, loads the registry, changes the token entries and the token cache, then
 * saves the registry. After the lock is released, after_account_change clears the Drive folder
 * listing cache and answers a fresh auth status. register_auth_commands binds these handlers by
 * name, alongside the status, OAuth client and sign-in commands.
 */
#include "auth/account_commands.h"

#include <algorithm>
#include <mutex>

#include "app/dispatcher.h"
#include "app/utf8.h"
#include "auth/oauth_client_commands.h"
#include "auth/sign_in.h"
#include "drive/drive_client.h"

namespace zephlane::auth {
namespace {

std::optional<StoredTokens> read_account_tokens(TokenStore& store, const std::string& email) {
  return store.read_tokens_entry(token_account_name(email),
                                 fallback_token_path(store.fallback_path(), email));
}

// remove_account on a registry already loaded under the update lock; `email` is trimmed.
void remove_from_registry(TokenStore& store, AccountsRegistry registry, const std::string& email) {
  const bool was_active = registry.active_email && same_email(*registry.active_email, email);
  // The token entry is deleted before the registry is touched, so a deletion that throws leaves
  // the saved registry as it was.
  store.delete_tokens_entry(token_account_name(email), fallback_token_path(store.fallback_path(), email));
  std::erase_if(registry.accounts, [&](const AccountSummary& a) { return same_email(a.email, email); });
  if (was_active) {
    store.clear_cached_tokens();
    registry.active_email.reset();
    if (!registry.accounts.empty()) {
      // The first remaining account becomes active: removing the active a with [a, b] makes b
      // active. If b's tokens cannot be read, b is active with an empty cache.
      registry.active_email = registry.accounts.front().email;
      if (auto tokens = read_account_tokens(store, *registry.active_email)) store.set_cached_tokens(*tokens);
    }
  }
  save_accounts_registry(*store.db(), registry);
}

// What every successful account command ends with.
AuthStatus after_account_change(AppState& state) {
  // Listings cached for the previous account would otherwise still be served after the change.
  drive::clear_folder_listing_cache(*state.drive);
  return auth_status(state);
}

}  // namespace

void remove_account(AppState& state, std::string_view email) {
  TokenStore& store = *state.token_store;
  const std::string trimmed = trim_unicode_space(email);
  std::lock_guard update(accounts_registry_update_lock());
  // Loaded before anything is deleted: a failed read changes nothing.
  remove_from_registry(store, load_accounts_registry(*store.db()), trimmed);
}

AuthStatus remove_google_account(AppState& state, std::string_view email) {
  remove_account(state, email);
  return after_account_change(state);
}

AuthStatus switch_google_account(AppState& state, std::string_view email) {
  TokenStore& store = *state.token_store;
  const std::string trimmed = trim_unicode_space(email);
  {
    std::lock_guard update(accounts_registry_update_lock());
    AccountsRegistry registry = load_accounts_registry(*store.db());
    auto account = std::find_if(registry.accounts.begin(), registry.accounts.end(),
                                [&](const AccountSummary& a) { return same_email(a.email, trimmed); });
    if (account == registry.accounts.end()) {
      throw AppError::auth(kAccountNotFoundPrefix + trimmed + kAccountNotFoundSuffix);
    }
    const std::string stored = account->email;
    std::optional<StoredTokens> tokens = read_account_tokens(store, stored);
    // Missing tokens throw before anything is saved, so the active account stays as it was.
    if (!tokens) throw AppError::auth(kSessionExpiredPrefix + stored + kSessionExpiredSuffix);
    registry.active_email = stored;
    // The registry is saved before the cache changes, so a failed save leaves the old tokens in
    // use.
    save_accounts_registry(*store.db(), registry);
    store.set_cached_tokens(*tokens);
  }
  return after_account_change(state);
}

AuthStatus sign_out(AppState& state) {
  TokenStore& store = *state.token_store;
  {
    std::lock_guard update(accounts_registry_update_lock());
    // A failed read throws here; reading it as "no active account" would delete the legacy tokens.
    AccountsRegistry registry = load_accounts_registry(*store.db());
    if (registry.active_email) {
      const std::string active = trim_unicode_space(*registry.active_email);
      remove_from_registry(store, std::move(registry), active);
    } else {
      // With no active account, only the legacy tokens of a sign-in never tied to an account are
      // forgotten.
      store.clear_cached_tokens();
      store.delete_tokens_entry(kLegacyTokensAccount, store.fallback_path());
    }
  }
  return after_account_change(state);
}

void register_auth_commands(CommandTable& table) {
  register_auth_status_command(table);
  // The email argument is passed untrimmed; switch_google_account trims it itself.
  table.add("switch_google_account", [](const CommandArgs& args, AppState& state) {
    return auth_status_to_json(switch_google_account(state, args.text("email")));
  });
  table.add("remove_google_account", [](const CommandArgs& args, AppState& state) {
    return auth_status_to_json(remove_google_account(state, args.text("email")));
  });
  table.add("sign_out",
            [](const CommandArgs&, AppState& state) { return auth_status_to_json(sign_out(state)); });
  register_oauth_client_commands(table);
  register_sign_in_command(table);
}

}  // namespace zephlane::auth
