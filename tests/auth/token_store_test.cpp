/*
 * Tests the token record and its storage: strict JSON parsing and compact writing of StoredTokens,
 * and deriving an account name and a fallback file name from an email in a way that does not
 * depend on the locale. They also cover TokenStore keeping entries in 0600 files replaced whole,
 * the active account's entry taking priority over the legacy one with the cache consulted first,
 * and database failures surfacing as errors. The left-behind list in kv_store is checked against a
 * second SQLite connection writing at the same time, and against a sign-out made before the new
 * tokens were filed.
 */
#include "auth/token_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <fstream>
#include <memory>
#include <thread>

#include "auth/account_changes.h"
#include "auth/accounts_registry.h"
#include "auth/auth_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane::auth {
namespace {

using testing::file_mode;
using testing::StoreHarness;
using testing::tokens;

// Reads the whole file as raw bytes. A missing file gives "".
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Overwrites the file whole. Binary mode writes the text byte for byte.
void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(StoredTokensTest, ReadsRecordsByTheirRules) {
  struct Case {
    const char* text;
    std::optional<StoredTokens> expected;
  };
  // Key order does not matter and unknown keys are ignored. expires_at may be negative or reach
  // INT64_MAX, and refresh_token may be null or absent. expires_at and token_type are required; a
  // non-integer or out-of-range expires_at, a duplicated key, a wrong value type, trailing text or
  // empty input all give nullopt.
  const Case cases[] = {
      {R"({"token_type":"Bearer","expires_at":-5,"refresh_token":"r","access_token":"a","extra":[1]})",
       tokens("a", "r", -5)},
      {R"({"access_token":"a","expires_at":9223372036854775807,"token_type":"MAC"})",
       tokens("a", std::nullopt, INT64_MAX, "MAC")},
      {R"({"access_token":"a","refresh_token":null,"expires_at":1,"token_type":"Bearer"})",
       tokens("a", std::nullopt, 1)},
      {R"({"access_token":"a","refresh_token":"r","token_type":"Bearer"})", std::nullopt},  // no expires_at
      {R"({"access_token":"a","refresh_token":"r","expires_at":1})", std::nullopt},         // no token_type
      {R"({"access_token":"a","expires_at":1.5,"token_type":"Bearer"})", std::nullopt},     // not an integer
      {R"({"access_token":"a","expires_at":9223372036854775808,"token_type":"B"})",
       std::nullopt},  // past i64
      {R"({"access_token":"a","access_token":"b","expires_at":1,"token_type":"B"})", std::nullopt},  // twice
      {R"({"access_token":7,"expires_at":1,"token_type":"B"})", std::nullopt},
      {R"({"access_token":"a","expires_at":1,"token_type":"B"} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stored_tokens(c.text), c.expected) << c.text;
}

TEST(StoredTokensTest, WritesCompactWithKeysInOrder) {
  // Writing uses the fixed key order access_token, refresh_token, expires_at, token_type, writes
  // an absent refresh token as null, and adds no spaces.
  EXPECT_EQ(stored_tokens_to_json(tokens("a", std::nullopt, 12)).dump(),
            R"({"access_token":"a","refresh_token":null,"expires_at":12,"token_type":"Bearer"})");
}

TEST(TokenNamingTest, AccountNamesAndFallbackFiles) {
  struct Case {
    const char* email;
    const char* account;
    const char* file;
  };
  const Case cases[] = {
      {"User.Name@Example.com", "google_oauth_token_v2:user.name@example.com",
       "tokens_user_name_example_com"},
      {" \t\u00a0User.Name@EXAMPLE.com\u3000\n", "google_oauth_token_v2:user.name@example.com",
       "tokens_user_name_example_com"},
      {"user_name@example.com", "google_oauth_token_v2:user_name@example.com",
       "tokens_user_name_example_com"},
      {"a-b+c@x.io", "google_oauth_token_v2:a-b+c@x.io", "tokens_a_b_c_x_io"},
      // Full Unicode lower-casing; each multi-byte character becomes a single "_".
      {"ÉLOÏSE@Ex.fr", "google_oauth_token_v2:éloïse@ex.fr", "tokens__lo_se_ex_fr"},
      {"ΣΟΦΙΑ@x.gr", "google_oauth_token_v2:σοφια@x.gr", "tokens_______x_gr"},
  };
  const std::filesystem::path legacy = "/data/app/tokens.fallback.json";
  for (const auto& c : cases) {
    EXPECT_EQ(token_account_name(c.email), c.account) << c.email;
    // The per-account file sits beside the legacy file, named "tokens_" plus the sanitised email
    // plus ".fallback.json".
    EXPECT_EQ(fallback_token_path(legacy, c.email),
              std::filesystem::path("/data/app") / (std::string(c.file) + ".fallback.json"))
        << c.email;
  }
  // A legacy path with no folder puts the account file under ".".
  EXPECT_EQ(fallback_token_path("tokens.fallback.json", "a@b"),
            std::filesystem::path("./tokens_a_b.fallback.json"));
}

// LC_CTYPE set to a Turkish locale for one test: a copy of the C.UTF-8 locale under a Turkish
// name, which is all GLib looks at before lower-casing "I" to a dotless "ı".
class TurkishCtype {
 public:
  // LOCPATH is pointed at the temporary copy so setlocale can find the Turkish name. active_ is
  // true only when both the copy and setlocale succeeded, and the locale in force before is kept
  // so it can be restored.
  TurkishCtype() {
    std::error_code ec;
    std::filesystem::copy("/usr/lib/locale/C.utf8", dir_.path() / "tr_TR.UTF-8",
                          std::filesystem::copy_options::recursive, ec);
    env_.set("LOCPATH", dir_.path().string());
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    before_ = before ? before : "C";
    active_ = !ec && std::setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr;
  }
  // Runs before the members are destroyed, so the locale is restored while the copied files and
  // LOCPATH still exist.
  ~TurkishCtype() { std::setlocale(LC_CTYPE, before_.c_str()); }
  bool active() const { return active_; }

 private:
  zephlane::testing::TempDir dir_;
  zephlane::testing::ScopedEnv env_;
  std::string before_;
  bool active_ = false;
};

TEST(TokenNamingTest, NamesDoNotDependOnTheLocale) {
  const char* emails[] = {"IVAN@EXAMPLE.COM", "Iİı@x.tr", "ÉLOÏSE@Ex.fr"};
  std::vector<std::pair<std::string, std::filesystem::path>> in_c;
  const std::filesystem::path legacy = "/data/app/tokens.fallback.json";
  // Names are first computed under the test's starting locale. The same emails are then checked
  // under the Turkish one.
  for (const char* email : emails)
    in_c.emplace_back(token_account_name(email), fallback_token_path(legacy, email));
  // "I" must lower-case to plain "i", not to the dotless form a Turkish rule would give.
  EXPECT_EQ(in_c[0].first, "google_oauth_token_v2:ivan@example.com");

  TurkishCtype turkish;
  // Skipped when there is no C.utf8 locale to copy under the Turkish name.
  if (!turkish.active()) GTEST_SKIP() << "no C.UTF-8 locale to copy under a Turkish name";
  for (std::size_t i = 0; i < std::size(emails); ++i) {
    EXPECT_EQ(token_account_name(emails[i]), in_c[i].first) << emails[i];
    EXPECT_EQ(fallback_token_path(legacy, emails[i]), in_c[i].second) << emails[i];
  }
}

// Without a Secret Service every entry lives in its fallback file.
TEST(TokenStoreFilesTest, LegacyEntryIsAFile0600ThatARestartReads) {
  // The file holds exactly the compact JSON of the record, has mode 0600, and is read back by a
  // restarted store.
  StoreHarness h;
  const auto t = tokens("acc-1", "ref-1", 100);
  h.store->write_tokens_entry(kLegacyTokensAccount, h.store->fallback_path(), t);
  const auto legacy = h.dir.path() / "tokens.fallback.json";
  EXPECT_EQ(slurp(legacy), stored_tokens_to_json(t).dump());
  EXPECT_EQ(file_mode(legacy), 0600u);
  EXPECT_EQ(h.restarted()->load_stored_tokens(), t);
  // Only the record itself is left in the folder: no temporary files.
  for (const auto& e : std::filesystem::directory_iterator(h.dir.path())) {
    // The write leaves behind no temporary file whose name starts with ".tokens".
    EXPECT_FALSE(e.path().filename().string().starts_with(".tokens")) << e.path();
  }
}

TEST(TokenStoreFilesTest, FallbackWriteReplacesTheFileWholeInsteadOfRewritingIt) {
  StoreHarness h;
  h.store->write_tokens_entry(kLegacyTokensAccount, h.store->fallback_path(), tokens("old"));
  const auto legacy = h.dir.path() / "tokens.fallback.json";
  const auto old_link = h.dir.path() / "old-link";
  // A hard link to the old file shows whether the second write replaced the file or rewrote its
  // contents.
  std::filesystem::create_hard_link(legacy, old_link);
  ::umask(0);  // the mode must not depend on the creation mask
  h.store->write_tokens_entry(kLegacyTokensAccount, h.store->fallback_path(), tokens("new"));
  ::umask(022);
  // A rename leaves the old inode untouched; truncating in place would have changed it too.
  EXPECT_EQ(parse_stored_tokens(slurp(old_link))->access_token, "old");
  EXPECT_EQ(parse_stored_tokens(slurp(legacy))->access_token, "new");
  // The file is still 0600 even when written under a umask of 0.
  EXPECT_EQ(file_mode(legacy), 0600u);
}

TEST(TokenStoreFilesTest, ActiveAccountUsesItsOwnFileOverTheLegacyOne) {
  StoreHarness h;
  h.store->write_tokens_entry(kLegacyTokensAccount, h.store->fallback_path(), tokens("legacy"));
  // The email is set with spaces and capitals, yet the store uses the trimmed, lower-cased file
  // "tokens_ann_lee_example_com".
  h.set_active(" Ann.Lee@Example.com ");
  h.store->write_tokens_entry(token_account_name("ann.lee@example.com"),
                              fallback_token_path(h.store->fallback_path(), "ann.lee@example.com"),
                              tokens("ann"));
  EXPECT_EQ(
      parse_stored_tokens(slurp(h.dir.path() / "tokens_ann_lee_example_com.fallback.json"))->access_token,
      "ann");
  EXPECT_EQ(parse_stored_tokens(slurp(h.dir.path() / "tokens.fallback.json"))->access_token, "legacy");
  // With an active account, the store loads that account's own entry and ignores the legacy one.
  EXPECT_EQ(h.restarted()->load_stored_tokens()->access_token, "ann");
}

TEST(TokenStoreFilesTest, ActiveAccountWithNothingStoredFallsBackToLegacyAndCachesIt) {
  StoreHarness h;
  h.store->write_tokens_entry(kLegacyTokensAccount, h.store->fallback_path(), tokens("legacy"));
  h.set_active("bob@example.com");
  auto fresh = h.restarted();
  // The active account has no entry of its own, so the store falls back to the legacy record and
  // also caches it.
  EXPECT_EQ(fresh->load_stored_tokens()->access_token, "legacy");
  EXPECT_EQ(fresh->cached_tokens()->access_token, "legacy");
}

TEST(TokenStoreFilesTest, UnreadableRecordsCountAsAbsentAndStayInPlace) {
  StoreHarness h;
  h.set_active("bob@example.com");
  const auto bob = fallback_token_path(h.store->fallback_path(), "bob@example.com");
  // A record without token_type cannot be parsed and counts as absent.
  spit(bob, R"({"access_token":"a","refresh_token":"r","expires_at":1})");  // no token_type
  EXPECT_EQ(h.store->load_stored_tokens(), std::nullopt);
  spit(h.store->fallback_path(), "not json");
  EXPECT_EQ(h.store->load_stored_tokens(), std::nullopt);
  EXPECT_EQ(h.store->cached_tokens(), std::nullopt);
  // An unreadable record is left on disk, not deleted.
  EXPECT_TRUE(std::filesystem::exists(bob));
}

TEST(TokenStoreFilesTest, CacheHitAvoidsTheStoreUntilCleared) {
  StoreHarness h;
  h.keep_tokens(tokens("cached"));
  // The file is removed, yet the load is served from the cache until clear_cached_tokens empties
  // it.
  std::filesystem::remove(h.store->fallback_path());
  EXPECT_EQ(h.store->load_stored_tokens()->access_token, "cached");
  h.store->clear_cached_tokens();
  EXPECT_EQ(h.store->load_stored_tokens(), std::nullopt);
}

TEST(TokenStoreFilesTest, FailedFallbackWriteIsIoAndLeavesCacheAndRecord) {
  StoreHarness h;
  h.set_active("carol@example.com");
  // A data folder below a regular file cannot be created.
  const auto blocker = h.dir.path() / "blocker";
  spit(blocker, "x");
  // The data folder would be a subfolder of a regular file, which cannot be created, so the
  // fallback write must fail.
  auto broken = std::make_shared<TokenStore>(h.db, blocker / "sub", h.store->http(), h.secrets, h.clock, "");
  broken->set_cached_tokens(tokens("kept"), std::nullopt);
  try {
    broken->write_tokens_entry(kLegacyTokensAccount, broken->fallback_path(), tokens("lost"));
    FAIL() << "expected an Io error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Io);
  }
  // A failed write leaves the cached tokens untouched.
  EXPECT_EQ(broken->cached_tokens()->access_token, "kept");
}

TEST(TokenStoreFilesTest, DeleteRemovesTheFileAndIgnoresMissingOnes) {
  StoreHarness h;
  h.store->write_tokens_entry("acct", h.dir.path() / "f.json", tokens("x"));
  EXPECT_EQ(h.store->read_tokens_entry("acct", h.dir.path() / "f.json")->access_token, "x");
  h.store->delete_tokens_entry("acct", h.dir.path() / "f.json");
  // Deleting an entry a second time, when its file is already gone, does not throw.
  h.store->delete_tokens_entry("acct", h.dir.path() / "f.json");
  EXPECT_FALSE(std::filesystem::exists(h.dir.path() / "f.json"));
  EXPECT_EQ(h.store->read_tokens_entry("acct", h.dir.path() / "f.json"), std::nullopt);
}

// A registry that cannot be read is an error, not an empty registry: a load must not hand out
// the legacy entry just because the database failed.
TEST(TokenStoreFilesTest, RegistryDatabaseErrorFailsLoad) {
  StoreHarness h;
  h.set_active("dan@example.com");
  h.store->write_tokens_entry(kLegacyTokensAccount, h.store->fallback_path(), tokens("legacy"));
  // Dropping kv_store makes the registry read fail, so the load has to throw and cache nothing.
  h.db->with_lock([](sqlite3* c) { exec_sql(c, "DROP TABLE kv_store"); });
  EXPECT_THROW(h.store->load_stored_tokens(), AppError);
  EXPECT_EQ(h.store->cached_tokens(), std::nullopt);
}

// Another instance on the same data folder changes the list while this one notes an item: the
// note waits for that change and keeps it, rather than writing back what it read before.
TEST(TokenStoreLeftBehindTest, ANoteKeepsAnotherInstancesChangeMadeMeanwhile) {
  StoreHarness h;
  h.store->note_left_behind("first");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(h.db_path().c_str(), &other), SQLITE_OK);
  // The second connection is closed when the test ends, whatever path it takes.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(other, sqlite3_close);
  // BEGIN IMMEDIATE takes the write lock at once. The store's note then cannot write until COMMIT.
  exec_sql(other, "BEGIN IMMEDIATE");
  exec_sql(other,
           "UPDATE kv_store SET value = '[\"first\",\"other\"]' WHERE key = 'secret_items_left_behind_v1'");
  // The store's connection tells when the note has reached the database and waits for the other.
  std::atomic<bool> waiting{false};
  // Installs, on the store's own connection, a busy handler that raises the flag on its first wait
  // and returns 1 so SQLite keeps retrying every 1 ms instead of failing with SQLITE_BUSY.
  h.db->with_lock([&](sqlite3* conn) {
    sqlite3_busy_handler(
        conn,
        [](void* flag, int) {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return 1;
        },
        &waiting);
  });
  std::thread noting([&] { h.store->note_left_behind("mine"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to 10 s for the note to start waiting on the other connection before committing.
  while (!waiting.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(waiting.load()) << "the note never waited for the other connection";
  exec_sql(other, "COMMIT");
  noting.join();
  // The note reread the list after the other commit: "other" is kept and "mine" is added at the
  // end.
  EXPECT_EQ(kv_get(*h.db, kItemsLeftBehindKey), R"(["first","other","mine"])");
}

// A sign-out right after a sign-in, before the status has filed the new tokens under their account,
// while no keyring answers: the legacy item it cannot read is noted, but the tokens signed out are
// not kept in its file for it, so a restart finds nobody signed in.
TEST(TokenStoreLeftBehindTest, ASignOutBeforeTheSignInIsFiledKeepsNoTokens) {
  StoreHarness h;
  // Alice is active and her own entry holds "a-access", while the cache holds a newer sign-in that
  // has not been filed under any account yet.
  save_accounts_registry(*h.db,
                         AccountsRegistry{.active_email = "a@example.com",
                                          .accounts = {{"a@example.com", std::nullopt, std::nullopt}}});
  h.store->write_tokens_entry(token_account_name("a@example.com"),
                              fallback_token_path(h.store->fallback_path(), "a@example.com"),
                              tokens("a-access"));
  h.store->set_cached_tokens(tokens("new-sign-in", "new-refresh"), std::nullopt);

  sign_out_active_account(*h.store);
  // The sign-out records something in the left-behind list, so the list is no longer "[]".
  EXPECT_NE(kv_get(*h.db, kItemsLeftBehindKey).value_or(""), "[]");
  // The newer tokens are not written to the legacy file, so a restarted store finds no tokens.
  EXPECT_FALSE(std::filesystem::exists(h.store->fallback_path())) << "the tokens signed out went to a file";
  EXPECT_EQ(h.restarted()->load_stored_tokens(), std::nullopt);
}

}  // namespace
}  // namespace zephlane::auth
