/*
 * Converts the accounts registry between its stored JSON text and memory: load reads the kv_store
 * row under one key and parses it strictly, and save dumps the whole record back. The JSON writers
 * also serve the status records. E-mail matching compares byte by byte, ignoring only ASCII letter
 * case. The update lock is one process-wide mutex that callers take around each load-change-save;
 * none of these functions takes it itself.
 */
#include "auth/accounts_registry.h"

#include <algorithm>

namespace zephlane::auth {
namespace {

AccountSummary read_account_summary(const Json& value) {
  // The reader is given exactly these three field names; `email` must be a string, while name and
  // photoUrl read as none when absent or null.
  json::RecordReader r(value, "AccountSummary", {"email", "name", "photoUrl"});
  return {r.string("email"), r.optional_string("name"), r.optional_string("photoUrl")};
}

char ascii_lower(char c) {
  // Only A to Z are folded, so the non-ASCII bytes of a UTF-8 e-mail must match exactly: "É" and
  // "é" count as different.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

AccountsRegistry read_accounts_registry(const Json& value) {
  json::RecordReader r(value, "AccountsRegistry", {"active_email", "accounts"});
  AccountsRegistry reg;
  reg.active_email = r.optional_string("active_email");
  const Json& accounts = r.require("accounts");
  // A non-array `accounts` fails the whole read rather than giving an empty list;
  // load_accounts_registry then treats the row as damaged.
  if (!accounts.is_array()) json::fail_type(accounts, "a sequence");
  for (const auto& item : accounts) reg.accounts.push_back(read_account_summary(item));
  return reg;
}

Json account_summary_to_json(const AccountSummary& account) {
  Json out = Json::object();
  out["email"] = account.email;
  out["name"] = json::nullable(account.name);
  out["photoUrl"] = json::nullable(account.photo_url);
  return out;
}

Json serialize_accounts(const std::vector<AccountSummary>& accounts) {
  Json out = Json::array();
  for (const auto& a : accounts) out.push_back(account_summary_to_json(a));
  return out;
}

Json accounts_registry_to_json(const AccountsRegistry& registry) {
  Json out = Json::object();
  out["active_email"] = json::nullable(registry.active_email);
  out["accounts"] = serialize_accounts(registry.accounts);
  return out;
}

AccountsRegistry load_accounts_registry(Database& db) {
  std::optional<std::string> text = kv_get(db, kAccountsRegistryKey);  // a database error propagates
  // A missing row is not an error: a first run starts with no accounts and no active e-mail.
  if (!text) return {};
  try {
    return read_accounts_registry(json::parse_strict(*text));
  } catch (const JsonError&) {
    return {};  // a damaged row reads as empty; the next save replaces it
  }
}

void save_accounts_registry(Database& db, const AccountsRegistry& registry) {
  kv_set(db, kAccountsRegistryKey, accounts_registry_to_json(registry).dump());
}

bool same_email(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool lists_account(const AccountsRegistry& registry, std::string_view email) {
  if (registry.active_email && same_email(*registry.active_email, email)) return true;
  return std::any_of(registry.accounts.begin(), registry.accounts.end(),
                     [&](const AccountSummary& a) { return same_email(a.email, email); });
}

std::mutex& accounts_registry_update_lock() {
  // A function-local static is built once, on first use, in a thread-safe way, so every caller
  // shares this one mutex.
  static std::mutex lock;
  return lock;
}

}  // namespace zephlane::auth
