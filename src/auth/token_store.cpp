#include "auth/token_store.h"

#include <glib.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "auth/accounts_registry.h"
#include "auth/fallback_files.h"
#include "auth/items_left_behind.h"
#include "core/logging.h"
#include "core/unicode_case.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace zephlane::auth {
namespace {

constexpr const char* kLog = "zephlane_lib::auth::token_store";

std::string serialize(const StoredTokens& tokens) {
  try {
    return stored_tokens_to_json(tokens).dump();
  } catch (const nlohmann::json::exception& e) {
    throw AppError::json(e.what());
  }
}

std::optional<StoredTokens> read_fallback_file(const std::filesystem::path& file) {
  const std::optional<std::string> text = read_fallback_text(file);
  if (!text) return std::nullopt;
  return parse_stored_tokens(*text);
}

}  // namespace

std::string normalize_account_email(std::string_view email) {
  // No locale: under a Turkish one "I" would become a dotless "ı" and name another entry.
  return unicode_lowercase(trim_unicode_space(email));
}

std::string token_account_name(std::string_view email) {
  return std::string(kAccountTokenPrefix) + normalize_account_email(email);
}

std::filesystem::path fallback_token_path(const std::filesystem::path& fallback_path,
                                          std::string_view email) {
  const std::string normalized = normalize_account_email(email);
  std::string name;
  for (const gchar* p = normalized.c_str(); *p; p = g_utf8_next_char(p)) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += alnum ? static_cast<char>(c) : '_';  // one "_" per character, multi-byte ones included
  }
  std::filesystem::path dir = fallback_path.parent_path();
  if (dir.empty()) dir = ".";
  return dir / ("tokens_" + name + ".fallback.json");
}

TokenStore::TokenStore(std::shared_ptr<Database> db, const std::filesystem::path& app_data_dir,
                       std::shared_ptr<http::HttpClient> http, std::shared_ptr<platform::SecretStore> secrets,
                       std::shared_ptr<Clock> clock, std::string token_url)
    : fallback_path_(app_data_dir / kLegacyFallbackFileName),
      db_(std::move(db)),
      http_(std::move(http)),
      clock_(std::move(clock)),
      token_url_(std::move(token_url)),
      session_(random_uuid_v4()),
      keyring_(std::move(secrets)) {}

std::int64_t TokenStore::now_unix() const {
  const std::int64_t ms = clock_->wall_ms();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);  // whole seconds, fraction dropped toward the past
}

std::optional<StoredTokens> TokenStore::cached_tokens() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

std::uint64_t TokenStore::set_cached_tokens(const StoredTokens& tokens, std::optional<std::string> account) {
  std::unique_lock change(session_mutex_);
  std::lock_guard lock(cache_mutex_);
  cache_ = tokens;
  cache_account_ = std::move(account);
  session_ = random_uuid_v4();
  return ++cache_generation_;
}

void TokenStore::clear_cached_tokens() {
  std::unique_lock change(session_mutex_);
  std::lock_guard lock(cache_mutex_);
  cache_.reset();
  cache_account_.reset();
  session_ = random_uuid_v4();
  ++cache_generation_;
}

bool TokenStore::in_use_for(const std::string& email) const {
  std::lock_guard lock(cache_mutex_);
  return cache_ && cache_account_ && same_email(*cache_account_, email);
}

std::string TokenStore::session() const {
  std::lock_guard lock(cache_mutex_);
  return session_;
}

std::optional<std::string> TokenStore::session_of(std::uint64_t generation) const {
  std::lock_guard lock(cache_mutex_);
  if (cache_generation_ != generation) return std::nullopt;
  return session_;
}

bool TokenStore::session_lasts() const {
  const std::optional<std::string>& guarded = SessionGuard::current();
  std::lock_guard lock(cache_mutex_);
  return !guarded || *guarded == session_;
}

bool TokenStore::while_session_lasts(const std::function<void()>& work) {
  std::shared_lock lasting(session_mutex_);
  if (!session_lasts()) return false;
  work();
  return true;
}

void TokenStore::check_session_locked() const {
  const std::optional<std::string>& guarded = SessionGuard::current();
  if (guarded && *guarded != session_) throw session_ended_error();
}

std::uint64_t TokenStore::cache_generation() const {
  std::lock_guard lock(cache_mutex_);
  return cache_generation_;
}

std::optional<LoadedTokens> TokenStore::cached_tokens_of(std::uint64_t generation) const {
  std::lock_guard lock(cache_mutex_);
  if (!cache_ || cache_generation_ != generation) return std::nullopt;
  return LoadedTokens{*cache_, cache_account_, cache_generation_};
}

bool TokenStore::file_cached_tokens_under(const std::string& email, std::uint64_t generation) {
  StoredTokens tokens;
  bool were_unfiled;
  {
    std::lock_guard lock(cache_mutex_);
    if (!cache_ || cache_generation_ != generation) return false;
    tokens = *cache_;
    were_unfiled = !cache_account_;
  }
  // Written before the cache counts them as the account's: until then they stay where they were,
  // and a sign-in not yet kept anywhere still goes to the legacy entry.
  try {
    write_tokens_entry(token_account_name(email), fallback_token_path(fallback_path_, email), tokens);
  } catch (const AppError& e) {
    log::warn(kLog, "the tokens could not be filed under their account", {{"error", e.debug()}});
    return false;
  }
  {
    std::lock_guard lock(cache_mutex_);
    if (!cache_ || cache_generation_ != generation) return false;
    cache_account_ = email;
    // Whoever still holds the old generation must not save them where they lived before.
    ++cache_generation_;
  }
  // Left behind, the legacy entry would sign the account in again after its sign-out; the account's
  // removal deletes a copy that holds its grant, so one that cannot go now is not fatal.
  if (were_unfiled) {
    try {
      delete_tokens_entry(kLegacyTokensAccount, fallback_path_);
    } catch (const AppError& e) {
      log::warn(kLog, "the filed tokens' legacy copy could not be deleted", {{"error", e.debug()}});
    }
  }
  return true;
}

bool TokenStore::left_behind(const std::string& account) {
  try {
    const auto noted = load_left_behind(*db_);
    if (noted) return noted_in(*noted, account);
    log::warn(kLog, "the list of secret-store items left behind is damaged; only the files are used");
  } catch (const AppError& e) {
    log::warn(kLog, "the secret-store items left behind cannot be read; only the files are used",
              {{"error", e.debug()}});
  }
  return true;
}

void TokenStore::note_left_behind(const std::string& account, InUse in_use) {
  // The item may hold the only copy of the tokens in use: once noted it is never read again.
  std::optional<StoredTokens> kept;
  std::filesystem::path file;
  if (in_use == InUse::Stays) {
    std::lock_guard lock(cache_mutex_);
    if (cache_ && account == (cache_account_ ? token_account_name(*cache_account_) : kLegacyTokensAccount)) {
      kept = cache_;
      file = cache_account_ ? fallback_token_path(fallback_path_, *cache_account_) : fallback_path_;
    }
  }
  if (kept) write_fallback_file(file, serialize(*kept));
  note_item(account);
}

void TokenStore::note_item(const std::string& account) {
  bool added = false;
  change_left_behind(*db_, [&](std::vector<std::string>& noted) {
    if (noted_in(noted, account)) return false;
    noted.push_back(account);
    added = true;
    return true;
  });
  if (added) log::info(kLog, "no Secret Service answered for an item in time; it is settled once one does");
}

void TokenStore::erase_note(const std::string& account) {
  change_left_behind(*db_, [&](std::vector<std::string>& list) { return std::erase(list, account) > 0; });
}

TokenStore::EntryRead TokenStore::read_entry(const std::string& account, const std::filesystem::path& file) {
  EntryRead out;
  // An item left behind holds a record signed out since, or one older than the file.
  const bool noted = left_behind(account);
  if (!noted) {
    const std::optional<platform::SecretRead> item = keyring_.read(account);
    out.unanswered = !item || item->reach == platform::SecretReach::Unreachable;
    out.item_unread = out.unanswered || item->reach == platform::SecretReach::Unreadable;
    if (item && item->secret) {
      out.tokens = parse_stored_tokens(*item->secret);
      if (out.tokens) return out;
      log::debug(kLog, "secret store item is not a token record; trying its fallback file",
                 {{"account", account}});
    }
  }
  out.tokens = read_fallback_file(file);
  // Settled meanwhile: the file went only after the item took it and the note went.
  if (!out.tokens && noted && !left_behind(account)) return read_entry(account, file);
  return out;
}

std::optional<StoredTokens> TokenStore::read_tokens_entry(const std::string& account,
                                                          const std::filesystem::path& file) {
  return read_entry(account, file).tokens;
}

void TokenStore::write_tokens_entry(const std::string& account, const std::filesystem::path& file,
                                    const StoredTokens& tokens) {
  const std::string text = serialize(tokens);
  // Not over an item left behind: until it is settled it may take an older record.
  if (!left_behind(account)) {
    const std::optional<platform::SecretWrite> written = keyring_.store(account, text, platform::Unlock::Ask);
    if (written == platform::SecretWrite::Stored) {
      std::error_code ec;
      std::filesystem::remove(file, ec);  // a leftover copy, if any
      return;
    }
    // Not reached, or still going: the item may hold an older record, which would be read before
    // this file once it answers.
    if (written != platform::SecretWrite::Refused) note_left_behind(account);
  }
  log::debug(kLog, "the secret store did not take the tokens; writing the fallback file",
             {{"account", account}});
  write_fallback_file(file, text);
}

void TokenStore::delete_tokens_entry(const std::string& account, const std::filesystem::path& file) {
  // Where no Secret Service answers in time, or the item stays, nothing is there for the app to find
  // until one does; by then the item is noted, so that it is never read again and is settled later.
  // An item already noted, or any while the list is damaged, is never read either.
  const auto noted = load_left_behind(*db_);
  if (noted && !noted_in(*noted, account)) {
    // An item still there after the deletion (its confirmation dismissed) counts as unreached too;
    // one still going may wait on the keyring's own dialog, whose answer counts when it comes.
    if (keyring_.remove(account, platform::Unlock::Ask) != platform::SecretRemoval::Removed)
      note_item(account);
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw AppError::io(ec);
}

std::optional<LoadedTokens> TokenStore::load_tokens() {
  std::uint64_t generation;
  {
    std::lock_guard lock(cache_mutex_);
    check_session_locked();
    if (cache_) return LoadedTokens{*cache_, cache_account_, cache_generation_};
    generation = cache_generation_;
  }
  bool filled = false;
  return load_into_cache(generation, filled);
}

std::optional<LoadedTokens> TokenStore::load_into_cache(std::uint64_t generation, bool& filled) {
  const AccountsRegistry registry = load_accounts_registry(*db_);
  std::optional<StoredTokens> found;
  std::optional<std::string> account;
  bool unanswered = false;
  if (registry.active_email) {
    const EntryRead read = read_entry(token_account_name(*registry.active_email),
                                      fallback_token_path(fallback_path_, *registry.active_email));
    unanswered = read.unanswered;
    found = read.tokens;
    if (found) account = registry.active_email;
  }
  if (!found) {
    const EntryRead read = read_entry(kLegacyTokensAccount, fallback_path_);
    unanswered = unanswered || read.unanswered;
    found = read.tokens;
  }
  std::lock_guard lock(cache_mutex_);
  check_session_locked();
  if (cache_generation_ != generation) {  // changed while we read: that change wins
    if (!cache_) return std::nullopt;
    return LoadedTokens{*cache_, cache_account_, cache_generation_};
  }
  if (!found) {
    // Once the keyring answers, the catch-up reads it again for this same empty cache.
    if (unanswered) missed_load_ = generation;
    return std::nullopt;
  }
  cache_ = found;
  cache_account_ = account;
  ++cache_generation_;
  filled = true;
  return LoadedTokens{std::move(*found), std::move(account), cache_generation_};
}

std::optional<StoredTokens> TokenStore::load_stored_tokens() {
  std::optional<LoadedTokens> loaded = load_tokens();
  if (!loaded) return std::nullopt;
  return std::move(loaded->tokens);
}

bool TokenStore::save_refreshed_tokens(const LoadedTokens& loaded, const StoredTokens& fresh) {
  // Under the registry's lock, so no removal, sign-out or filing lands between the check and the write.
  std::lock_guard update(accounts_registry_update_lock());
  std::optional<std::string> account;  // where the grant lives now; none: the legacy entry
  bool in_use;
  {
    std::lock_guard lock(cache_mutex_);
    in_use = cache_ && same_grant(*cache_, loaded.tokens);
    if (in_use) account = cache_account_;
  }
  if (!in_use) {
    // Replaced since (a switch, a sign-out, another sign-in): only an account still registered
    // whose entry still holds this grant takes them; a new sign-in of the account keeps its own.
    if (!loaded.account || !lists_account(load_accounts_registry(*db_), *loaded.account)) return false;
    const auto stored = read_tokens_entry(token_account_name(*loaded.account),
                                          fallback_token_path(fallback_path_, *loaded.account));
    if (!stored || !same_grant(*stored, loaded.tokens)) return false;
    account = loaded.account;
  }
  if (account) {
    write_tokens_entry(token_account_name(*account), fallback_token_path(fallback_path_, *account), fresh);
  } else {
    write_tokens_entry(kLegacyTokensAccount, fallback_path_, fresh);
  }
  std::lock_guard lock(cache_mutex_);
  if (cache_ && same_grant(*cache_, loaded.tokens)) cache_ = fresh;
  return true;
}

}  // namespace zephlane::auth
