// AccountsRegistry: the Google accounts that have signed in on this machine, with the name and
// picture last seen for each, and the e-mail of the active account (the one whose tokens the
// token store hands out). One JSON document in kv_store under "google_accounts_v1", read and
// written whole: load, change in memory, save.
//
//   auto reg = load_accounts_registry(*db);   // throws AppError only when the database fails
//   reg.active_email = "a@b.c";
//   save_accounts_registry(*db, reg);
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "core/json_read.h"

namespace zephlane::auth {

inline constexpr const char* kAccountsRegistryKey = "google_accounts_v1";

struct AccountSummary {
  std::string email;  // as Google reported it, trimmed
  std::optional<std::string> name;
  std::optional<std::string> photo_url;
  bool operator==(const AccountSummary&) const = default;
};

struct AccountsRegistry {
  std::optional<std::string> active_email;  // may differ in ASCII case from the account's own e-mail
  std::vector<AccountSummary> accounts;     // oldest registration first
  bool operator==(const AccountsRegistry&) const = default;
};

// `accounts` and each `email` required; a missing active_email, name or photoUrl reads as null.
// Throws JsonError.
AccountsRegistry read_accounts_registry(const Json& value);
// {"active_email", "accounts"} with explicit nulls.
Json accounts_registry_to_json(const AccountsRegistry& registry);
// {"email", "name", "photoUrl"}; the status records list accounts with the same writer.
Json account_summary_to_json(const AccountSummary& account);
Json serialize_accounts(const std::vector<AccountSummary>& accounts);

// The stored registry; no row or a damaged value gives the empty registry. A database error
// (or a poisoned database lock) is thrown as AppError, so a caller never saves a registry built
// from an "empty" that was really a failed read.
AccountsRegistry load_accounts_registry(Database& db);
// Writes the registry whole (insert or replace). Throws AppError (Database, InvalidInput).
void save_accounts_registry(Database& db, const AccountsRegistry& registry);

// Equal ignoring ASCII letter case.
bool same_email(std::string_view a, std::string_view b);

// Whether the registry names this e-mail: as the active one or among its accounts.
bool lists_account(const AccountsRegistry& registry, std::string_view email);

// Held across every load-change-save of the registry (the status, the account commands) and
// across every token save that must see the registry unchanged meanwhile, so none of them acts
// on an account another has just removed. Taken before the database lock and the token cache
// lock; never held across a request to Google.
std::mutex& accounts_registry_update_lock();

}  // namespace zephlane::auth
