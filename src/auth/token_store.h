// TokenStore: keeps the OAuth tokens of the signed-in Google accounts between runs and hands
// the current ones to the rest of the back end. Each account's record is one Secret Service
// item (service "com.zephlane.desktop", account "google_oauth_token_v2:<email>"); when the
// Secret Service does not take a write the same text goes to a 0600 file in the data folder. With
// no active account the legacy item "google_oauth_tokens_v1" / "tokens.fallback.json" is used: it
// holds a sign-in whose account is not known yet, and is deleted once they are filed under it.
// An in-memory copy of the tokens in use is read first, so the secret store is read only when
// that copy is empty.
//
// Every Secret Service call goes through the store's SecretWorker: nobody waits for one longer
// than platform::kSecretServiceBound, and a call that takes longer goes on in the background and
// still counts. An item whose call got no answer in time is noted in the database: one a deletion
// did not finish may still hold a signed-out record, one a write did not finish an older record than
// the fallback file; an item noted while it holds the tokens in use has them copied to its fallback
// file first. A noted item is neither read nor written again until it is settled: its fallback file
// goes into it (and then the file goes), or without a file it is deleted, never with a prompt. The
// start settles them (the first instance on a data folder, on a thread of its own once the app is
// up), and so does the catch-up each time the keyring answers again after calls went without an
// answer; the catch-up then also loads the tokens a load could not read meanwhile, unless the tokens
// in use changed hands since, and says so when that signs someone in. A list of noted items that
// cannot be read (the database fails, or the value is damaged) counts as naming every item, so only
// the fallback files are used meanwhile; a damaged one is never rewritten. A refresh is saved only
// where its grant (the refresh token) still lives: one that ends after a switch, a removal or a
// sign-out never lands in another account's entry, nor in the entry of an account signed in
// again meanwhile.
//
// The tokens in use belong to a sign-in session, named by a random id that changes whenever they
// change hands (a sign-in, a switch, the removal of the active account, a sign-out; a start has a
// new one) and never by a refresh or a status. A caller that acts for one session holds a
// SessionGuard: on its thread, tokens are then handed out only while that session lasts.
//
// Always held as std::shared_ptr<TokenStore>; every holder of the pointer shares one cache
// and one refresh lock.
//
//   auto store = std::make_shared<TokenStore>(db, data_dir, pool.primary_client(),
//                                             platform::open_secret_store(), clock,
//                                             endpoints.oauth_token_url);
//   if (auto t = store->load_stored_tokens()) use(t->access_token);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "auth/items_left_behind.h"
#include "auth/session_guard.h"
#include "auth/stored_tokens.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/error.h"
#include "core/wake_signal.h"
#include "http/http_client.h"
#include "platform/secret_store.h"
#include "platform/secret_worker.h"

namespace zephlane::auth {

inline constexpr const char* kLegacyTokensAccount = "google_oauth_tokens_v1";
inline constexpr const char* kAccountTokenPrefix = "google_oauth_token_v2:";
inline constexpr const char* kLegacyFallbackFileName = "tokens.fallback.json";

// The e-mail trimmed of Unicode white space and lower-cased (full Unicode mapping, no locale).
std::string normalize_account_email(std::string_view email);
// "google_oauth_token_v2:" + the normalized e-mail.
std::string token_account_name(std::string_view email);
// <folder of fallback_path>/tokens_<normalized e-mail, every byte but [a-z0-9] as "_">.fallback.json
// (a multi-byte character becomes one "_").
std::filesystem::path fallback_token_path(const std::filesystem::path& fallback_path, std::string_view email);

// Tokens as the store handed them out, with the entry they belong to: a registered account's (its
// e-mail as the registry names it) or, without one, the legacy entry of a sign-in not tied to an
// account. `generation` is the cache's generation when they were loaded.
struct LoadedTokens {
  StoredTokens tokens;
  std::optional<std::string> account;
  std::uint64_t generation = 0;
};

class TokenStore {
 public:
  TokenStore(std::shared_ptr<Database> db, const std::filesystem::path& app_data_dir,
             std::shared_ptr<http::HttpClient> http, std::shared_ptr<platform::SecretStore> secrets,
             std::shared_ptr<Clock> clock, std::string token_url);
  TokenStore(const TokenStore&) = delete;
  TokenStore& operator=(const TokenStore&) = delete;

  // The cached tokens, else those of the active account, else the legacy ones (cached when
  // found); none when nothing readable is stored. A record read while the cache was set or
  // cleared meanwhile (a sign-out, a switch) is not cached over that change; the cache's
  // current value is returned instead. Throws AppError (Database, or InvalidInput
  // from a poisoned lock) only when the accounts registry cannot be read on a cache miss.
  std::optional<LoadedTokens> load_tokens();
  std::optional<StoredTokens> load_stored_tokens();  // load_tokens' tokens
  // Saves a refresh of `loaded` where their grant lives now, checked under the registry's update
  // lock: while they are the tokens in use, their entry (an account's, or the legacy one); else
  // the account's entry they were loaded for, while the registry still names the account and the
  // entry still holds the same grant. The cache takes them only while it holds that grant. False
  // when the save was dropped. Throws AppError: Io/Json/Database from the write, Database when the
  // registry cannot be read.
  bool save_refreshed_tokens(const LoadedTokens& loaded, const StoredTokens& fresh);

  // Direct cache access for sign-in, account switching and sign-out (the lock is held only
  // for the copy or assignment). `account`: whose entry the tokens belong to, none for the legacy
  // entry (a sign-in whose account is not known yet). Both start a new session.
  std::optional<StoredTokens> cached_tokens() const;
  // The cache's generation once they are in.
  std::uint64_t set_cached_tokens(const StoredTokens& tokens, std::optional<std::string> account);
  void clear_cached_tokens();
  // Whether the tokens in use are those filed under `email` (ignoring ASCII letter case).
  bool in_use_for(const std::string& email) const;
  // The id of the session in use.
  std::string session() const;
  // The session in use while the tokens in use are still those of `generation`; none otherwise.
  std::optional<std::string> session_of(std::uint64_t generation) const;
  // Runs `work` while this thread's session lasts, as one step: no sign-in, switch, removal or
  // sign-out lands between the check and the end of `work`. False (nothing run) when it ended.
  // `work` must not change the tokens in use, nor wait for anyone who does.
  bool while_session_lasts(const std::function<void()>& work);
  // Changes whenever the tokens in use are replaced or emptied (a sign-in, a switch, a removal, a
  // sign-out, a load that fills an empty cache) or filed under an account, never by a refresh.
  std::uint64_t cache_generation() const;
  // The tokens in use while they are still those of `generation`, whose entry they belong to
  // included; none otherwise.
  std::optional<LoadedTokens> cached_tokens_of(std::uint64_t generation) const;
  // For the status, which has just learnt whose the tokens in use are: while they are still those
  // of `generation`, counts them as `email`'s from now on (a new generation) and writes them to
  // that account's entry; tokens not filed before leave the legacy entry then. Call with the
  // registry's update lock held. False when the tokens in use changed meanwhile or the write
  // failed: they then stay unfiled, where they were (a sign-in keeps them in the legacy entry).
  bool file_cached_tokens_under(const std::string& email, std::uint64_t generation);

  // One entry as read, and whether its secret-store item may hold a record that could not be read
  // (no Secret Service answered in time, or the item stayed locked).
  struct EntryRead {
    std::optional<StoredTokens> tokens;
    bool item_unread = false;
    bool unanswered = false;  // of those, no answer in time
  };
  // One entry: the secret store first (unless the item is noted), then its fallback file. Never
  // fails; an unreadable record counts as absent.
  EntryRead read_entry(const std::string& account, const std::filesystem::path& file);
  std::optional<StoredTokens> read_tokens_entry(const std::string& account,
                                                const std::filesystem::path& file);  // read_entry's tokens
  // The secret store, else the fallback file (0600 from creation, temp file + rename). A
  // successful secret-store write removes a leftover fallback file; one no Secret Service answered
  // in time notes the item first (if it lands later, the next settling finds the item current).
  // Throws AppError Io, or Database when that note fails (nothing written).
  void write_tokens_entry(const std::string& account, const std::filesystem::path& file,
                          const StoredTokens& tokens);
  // Removes the item and the fallback file. Throws AppError (Keyring, Io) when either stays, so that
  // nothing answers a sign-out the next start would undo; the file stays when the item does. The
  // keyring may ask the user to unlock and to confirm. An item no Secret Service answered for in
  // time (its dialog may still be open: the user's answer counts when it comes), or one still there
  // after its deletion (a confirmation dismissed), is noted as left behind. Database when the list
  // of noted items cannot be read (nothing deleted) or the note fails.
  void delete_tokens_entry(const std::string& account, const std::filesystem::path& file);
  // Whether the tokens in use go on being used after a note, or are on their way out (a removal or
  // sign-out of the grant they hold).
  enum class InUse { Stays, Leaves };
  // Notes the item as left behind, in one transaction with the list's read. A damaged list already
  // counts as naming it and stays as it is. When it is the entry of the tokens in use and they stay,
  // they go to that entry's fallback file first, so the sign-in outlives the item; tokens on their
  // way out never go to a file. Throws AppError Io (nothing noted) or Database.
  void note_left_behind(const std::string& account, InUse in_use = InUse::Stays);
  // Settles the noted items while a Secret Service answers, each under the accounts' lock and
  // without prompting: an entry's fallback file goes into its item and then the file goes; an item
  // without one is deleted (a confirmation the keyring asks for is dismissed). Their names are erased
  // then; what cannot be settled yet (no answer, still locked, refused, a confirmation asked for)
  // stays noted. Each call waits at most platform::kSecretServiceBound; a stop request ends the wait.
  // Never fails.
  void settle_items_left_behind(std::stop_token stop);
  // From now on, each time the keyring answers again after calls went without an answer, a thread
  // of the store settles the noted items and then loads the tokens a load could not read meanwhile
  // (unless the tokens in use changed since); `signed_in` runs when that finds some. Call once.
  void catch_up_when_answering_again(std::function<void()> signed_in);

  // Serialises refreshes; taken before the registry's update lock and the cache lock, held across
  // the token request.
  std::mutex& refresh_lock() { return refresh_lock_; }

  const std::filesystem::path& fallback_path() const { return fallback_path_; }
  const std::shared_ptr<Database>& db() const { return db_; }
  const std::shared_ptr<http::HttpClient>& http() const { return http_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  const std::string& token_url() const { return token_url_; }
  // Current Unix time in whole seconds from the injected clock.
  std::int64_t now_unix() const;

 private:
  std::filesystem::path fallback_path_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<http::HttpClient> http_;
  std::shared_ptr<Clock> clock_;
  std::string token_url_;
  std::mutex refresh_lock_;
  // Taken exclusively by every change of session, shared by while_session_lasts; before cache_mutex_.
  std::shared_mutex session_mutex_;
  mutable std::mutex cache_mutex_;
  // Guarded by cache_mutex_: the tokens in use, whose entry they belong to, and the generation.
  std::optional<StoredTokens> cache_;
  std::optional<std::string> cache_account_;
  std::uint64_t cache_generation_ = 0;
  std::string session_;
  // Guarded by cache_mutex_: the generation of an empty cache whose load could not ask the keyring.
  std::optional<std::uint64_t> missed_load_;

  // The catch-up's wake-up and what it tells of a sign-in it found.
  WakeSignal catch_up_wake_;
  std::function<void()> signed_in_;
  // Every Secret Service call; after the members its hook touches.
  platform::SecretWorker keyring_;
  // Last: stopped before the keyring it waits for goes.
  std::jthread catch_up_;

  // False when this thread's SessionGuard names a session that has ended.
  bool session_lasts() const;
  // Under cache_mutex_: throws session_ended_error() when this thread's guard names another session.
  void check_session_locked() const;
  // A cache miss: reads the entries and fills the cache unless `generation` changed meanwhile.
  // `filled`: it did.
  std::optional<LoadedTokens> load_into_cache(std::uint64_t generation, bool& filled);
  // The catch-up's second step: the load a keyring without an answer made miss.
  void load_missed_sign_in();

  // Whether the item is noted; an unreadable list counts as naming it.
  bool left_behind(const std::string& account);
  // Adds the name to the list (note_left_behind without the copy).
  void note_item(const std::string& account);
  // Erases the name from the list.
  void erase_note(const std::string& account);
  // Under the accounts' lock: settles one noted item. False when the keyring gave no answer in time.
  bool settle_item(const std::string& account, std::stop_token stop);
  // The fallback file of an item's entry; none for a name no entry has.
  std::optional<std::filesystem::path> entry_file(const std::string& account) const;
};

}  // namespace zephlane::auth
