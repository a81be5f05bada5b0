// A token store over a real SQLite file in a temp folder, a manual clock, the fake Google's
// token endpoint over HTTPS and a secret store: the real Secret Service client, pointed at a
// bus address where nothing listens unless the test runs inside the keyring wrapper.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/oauth_config.h"
#include "auth/token_store.h"
#include "fakes/fake_google.h"
#include "http/http_test_support.h"
#include "platform/secret_store.h"
#include "support/manual_clock.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane::auth::testing {

// Unix seconds of the manual clock at its start.
inline std::int64_t clock_now(const zephlane::testing::ManualClock& clock) {
  return clock.wall_ms() / 1000;
}

inline StoredTokens tokens(std::string access, std::optional<std::string> refresh = "refresh-1",
                           std::int64_t expires_at = 0, std::string type = "Bearer") {
  return {std::move(access), std::move(refresh), expires_at, std::move(type)};
}

inline unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Whether the test keyring answers on this session bus. Only the keyring wrapper sets
// ZEPHLANE_TEST_KEYRING, so a developer's own keyring is never touched.
inline bool test_keyring_available() {
  if (!std::getenv("ZEPHLANE_TEST_KEYRING")) return false;
  auto store = platform::open_secret_store();
  if (store->store("zephlane-test-probe", "probe") != platform::SecretWrite::Stored) return false;
  store->remove("zephlane-test-probe", platform::Unlock::Ask, {});
  return true;
}

struct StoreHarness {
  // `keyring`: use the session bus as found (the wrapper's keyring); otherwise point the bus
  // address at nothing so every Secret Service call fails and the fallback files apply.
  explicit StoreHarness(bool keyring = false) {
    if (!keyring) env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    db = Database::open(db_path());
    secrets = platform::open_secret_store();
    store = std::make_shared<TokenStore>(db, dir.path(), http::testing::test_client(), secrets, clock,
                                         fake.token_url());
  }

  void set_active(const std::optional<std::string>& email) {
    kv_set(*db, "google_accounts_v1",
           Json{{"active_email", email ? Json(*email) : Json(nullptr)}, {"accounts", Json::array()}}.dump());
  }
  // The tokens in use, stored as a finished sign-in leaves them: in `account`'s entry, without one
  // in the legacy entry.
  void keep_tokens(const StoredTokens& t, const std::optional<std::string>& account = std::nullopt) {
    if (account) {
      store->write_tokens_entry(token_account_name(*account),
                                fallback_token_path(store->fallback_path(), *account), t);
    } else {
      store->write_tokens_entry(kLegacyTokensAccount, store->fallback_path(), t);
    }
    store->set_cached_tokens(t, account);
  }
  std::filesystem::path db_path() const { return dir.path() / "zephlane.sqlite3"; }
  // A fresh store over the same database and files: what a restart sees.
  std::shared_ptr<TokenStore> restarted() const {
    return std::make_shared<TokenStore>(db, dir.path(), store->http(), secrets, clock, fake.token_url());
  }

  zephlane::testing::ScopedEnv env;
  zephlane::testing::TempDir dir;
  fakes::FakeGoogle fake;
  std::shared_ptr<zephlane::testing::ManualClock> clock = std::make_shared<zephlane::testing::ManualClock>();
  std::shared_ptr<Database> db;
  std::shared_ptr<platform::SecretStore> secrets;
  std::shared_ptr<TokenStore> store;
};

}  // namespace zephlane::auth::testing
