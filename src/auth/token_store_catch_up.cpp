// The token store's settling of the items left behind, and its catch-up once the keyring answers
// again (token_store.h).
#include "auth/accounts_registry.h"
#include "auth/fallback_files.h"
#include "auth/token_store.h"
#include "core/logging.h"

namespace zephlane::auth {
namespace {

constexpr const char* kCatchUpLog = "zephlane_lib::auth::token_store";

}  // namespace

std::optional<std::filesystem::path> TokenStore::entry_file(const std::string& account) const {
  if (account == kLegacyTokensAccount) return fallback_path_;
  const std::string_view prefix = kAccountTokenPrefix;
  if (account.starts_with(prefix)) return fallback_token_path(fallback_path_, account.substr(prefix.size()));
  return std::nullopt;
}

void TokenStore::settle_items_left_behind(std::stop_token stop) {
  std::optional<std::vector<std::string>> noted;
  try {
    noted = load_left_behind(*db_);
  } catch (const AppError& e) {
    log::warn(kCatchUpLog, "the secret-store items left behind cannot be read", {{"error", e.debug()}});
    return;
  }
  if (!noted) {
    log::warn(kCatchUpLog, "the list of secret-store items left behind is damaged; none is settled");
    return;
  }
  for (const std::string& account : *noted) {
    if (stop.stop_requested()) return;
    std::lock_guard update(accounts_registry_update_lock());
    try {
      // The keyring stopped answering: the rest would not get through either.
      if (!settle_item(account, stop)) return;
    } catch (const AppError& e) {
      log::warn(kCatchUpLog, "a secret-store item left behind stays",
                {{"account", account}, {"error", e.debug()}});
    }
  }
}

bool TokenStore::settle_item(const std::string& account, std::stop_token stop) {
  // Settled meanwhile by another pass, or noted again: the list as it is now decides.
  const auto noted = load_left_behind(*db_);
  if (!noted || !noted_in(*noted, account)) return true;
  const std::optional<std::filesystem::path> file = entry_file(account);
  const std::optional<std::string> text = file ? read_fallback_text(*file) : std::nullopt;
  if (text && parse_stored_tokens(*text)) {
    // The file holds the entry's record: the item takes it, and the file goes once the note has.
    const auto written = keyring_.store(account, *text, platform::Unlock::Never, stop);
    if (!written || *written == platform::SecretWrite::Unreachable) return false;
    if (*written == platform::SecretWrite::Refused) return true;  // locked: a later settling
    erase_note(account);
    std::error_code ec;
    std::filesystem::remove(*file, ec);
    return true;
  }
  if (text) return true;  // a damaged file is nobody's record: it stays the only thing read
  // Never a prompt: a locked item goes once it is found unlocked, and one whose deletion the
  // keyring asks to confirm stays noted.
  const auto removed = keyring_.remove(account, platform::Unlock::Never, stop);
  if (!removed || *removed == platform::SecretRemoval::Unreachable) return false;
  if (*removed == platform::SecretRemoval::Removed) erase_note(account);
  return true;
}

void TokenStore::catch_up_when_answering_again(std::function<void()> signed_in) {
  signed_in_ = std::move(signed_in);
  keyring_.on_answering_again([this] { catch_up_wake_.notify(); });
  catch_up_ = std::jthread([this](std::stop_token stop) {
    while (catch_up_wake_.wait(stop)) {
      log::debug(kCatchUpLog, "the keyring answers again; catching up");
      settle_items_left_behind(stop);
      if (!stop.stop_requested()) load_missed_sign_in();
    }
  });
}

void TokenStore::load_missed_sign_in() {
  std::uint64_t generation;
  {
    std::lock_guard lock(cache_mutex_);
    const std::optional<std::uint64_t> missed = std::exchange(missed_load_, std::nullopt);
    // Tokens in use, or a sign-in, switch, removal or sign-out since: that is what counts now.
    if (!missed || *missed != cache_generation_ || cache_) return;
    generation = *missed;
  }
  bool filled = false;
  try {
    load_into_cache(generation, filled);
  } catch (const AppError& e) {
    log::warn(kCatchUpLog, "the tokens could not be loaded once the keyring answered",
              {{"error", e.debug()}});
  }
  if (!filled) return;
  log::info(kCatchUpLog, "the keyring answered with the tokens of a sign-in");
  if (signed_in_) signed_in_();
}

}  // namespace zephlane::auth
