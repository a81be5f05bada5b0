/*
 * Exercises the product's secret store against a real Secret Service, the token store built on top
 * of it, and how failures are sorted into categories. The keyring tests run only when
 * ZEPHLANE_TEST_KEYRING is set, and they fail if that keyring does not answer. They cover storing,
 * replacing, reading and removing items, and moving tokens from leftover files into the keyring.
 * They also cover falling back to a file when an item cannot be parsed, and keeping the keyring
 * out of use while the list of items left behind cannot be read. Two tests need no keyring: one
 * maps D-Bus and local GError values to SecretFailure, the other points the session bus at an
 * absent socket.
 */
#include "platform/secret_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <fstream>

#include "auth/auth_test_support.h"

namespace zephlane {
namespace {

using auth::testing::StoreHarness;
using auth::testing::tokens;

// Run by the `platform.secret_service` test entry inside dbus-run-session with a throw-away,
// unlocked gnome-keyring; skipped everywhere else.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZEPHLANE_TEST_KEYRING")) GTEST_SKIP() << "runs only with the test keyring";
    // The wrapper promised a keyring: one that does not answer is a failure, not a skip.
    ASSERT_TRUE(auth::testing::test_keyring_available()) << "the test keyring does not answer";
  }
};

TEST_F(SecretServiceTest, StoresReplacesReadsAndRemovesItems) {
  auto s = platform::open_secret_store();
  EXPECT_EQ(s->read("zephlane-test:a").secret, std::nullopt);
  EXPECT_EQ(s->read("zephlane-test:a").reach, platform::SecretReach::Answered);
  ASSERT_EQ(s->store("zephlane-test:a", "one"), platform::SecretWrite::Stored);
  ASSERT_EQ(s->store("zephlane-test:b", "other"), platform::SecretWrite::Stored);
  ASSERT_EQ(s->store("zephlane-test:a", "two"), platform::SecretWrite::Stored);
  EXPECT_EQ(s->read("zephlane-test:a").secret, "two");
  EXPECT_EQ(s->read("zephlane-test:b").secret, "other");
  // Removal with Unlock::Never still succeeds because the test keyring is unlocked. Removing a
  // name that was never stored also reports Removed, so callers need not check for existence
  // first.
  EXPECT_EQ(s->remove("zephlane-test:a", platform::Unlock::Never, {}), platform::SecretRemoval::Removed);
  EXPECT_EQ(s->remove("zephlane-test:never-stored", platform::Unlock::Ask, {}),
            platform::SecretRemoval::Removed);
  EXPECT_EQ(s->read("zephlane-test:a").secret, std::nullopt);
  EXPECT_EQ(s->read("zephlane-test:b").secret, "other");
  // Cleans up b without checking the result, so later tests sharing the keyring do not see it.
  s->remove("zephlane-test:b", platform::Unlock::Ask, {});
}

TEST_F(SecretServiceTest, TokenStoreKeepsRecordsInTheKeyringAndDropsLeftoverFiles) {
  StoreHarness h(/*keyring=*/true);
  // The active address is mixed-case, but the account and file names come from the lower-case
  // form. Keeping tokens under the mixed case must land on those same names.
  h.set_active("Kim@Example.com");
  const auto account = auth::token_account_name("kim@example.com");
  const auto file = auth::fallback_token_path(h.store->fallback_path(), "kim@example.com");
  // Stands for a token file written when no keyring was available; keeping tokens must delete it
  // and the fallback path itself.
  std::ofstream(file) << "left over from a time without a keyring";
  const auto t = tokens("kim-access", "kim-refresh", 42);
  h.keep_tokens(t, "Kim@Example.com");
  // The keyring item holds exactly stored_tokens_to_json's dump of the tokens.
  EXPECT_EQ(h.secrets->read(account).secret, auth::stored_tokens_to_json(t).dump());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(h.store->fallback_path()));
  // A restarted store starts without the cache, so this load proves the tokens come back from the
  // keyring.
  EXPECT_EQ(h.restarted()->load_stored_tokens(), t);

  // The cache answers without asking the keyring again.
  h.secrets->remove(account, platform::Unlock::Ask, {});
  EXPECT_EQ(h.store->load_stored_tokens(), t);
  // Cleanup clears the cached entry; the file was already gone.
  h.store->delete_tokens_entry(account, file);
}

TEST_F(SecretServiceTest, UnreadableItemFallsThroughToTheFile) {
  StoreHarness h(/*keyring=*/true);
  const std::string account = "zephlane-test:damaged";
  const auto file = h.dir.path() / "damaged.json";
  // The stored JSON holds only an access token, and reading it as tokens yields nothing rather
  // than a partial record.
  ASSERT_EQ(h.secrets->store(account, R"({"access_token":"a"})"), platform::SecretWrite::Stored);
  EXPECT_EQ(h.store->read_tokens_entry(account, file), std::nullopt);
  // Once a file exists at that path the same read returns its tokens, so an unreadable item counts
  // as absent, not as an error.
  std::ofstream(file) << auth::stored_tokens_to_json(tokens("from-file")).dump();
  EXPECT_EQ(h.store->read_tokens_entry(account, file)->access_token, "from-file");
  // Deleting must clear both the keyring item and the file.
  h.store->delete_tokens_entry(account, file);
  EXPECT_EQ(h.secrets->read(account).secret, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A list of items left behind that cannot be read counts as naming every item: the keyring is
// neither read nor written, only the fallback file is, and a damaged list stays as it was.
TEST_F(SecretServiceTest, AnUnreadableListOfItemsLeftBehindKeepsTheKeyringOutOfUse) {
  struct Case {
    const char* what;
    const char* stored;  // none: the database fails
  };
  // Three malformed lists plus a dropped kv_store table that makes the database itself fail. The
  // third list is rejected for the 7, even though its one name is another account.
  const Case cases[] = {
      {"not JSON", R"(["google_oauth_token_v2:d@example.com")"},
      {"JSON but not an array", R"({"names":["google_oauth_token_v2:d@example.com"]})"},
      {"an array holding more than names", R"(["google_oauth_token_v2:other@example.com",7])"},
      {"the database fails", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreHarness h(/*keyring=*/true);
    const std::string account = auth::token_account_name("d@example.com");
    const auto file = auth::fallback_token_path(h.store->fallback_path(), "d@example.com");
    const std::string in_keyring = auth::stored_tokens_to_json(tokens("keyring-access")).dump();
    // The keyring and the file hold different tokens for the same account, so each read shows
    // which one the store used.
    ASSERT_EQ(h.secrets->store(account, in_keyring), platform::SecretWrite::Stored);
    std::ofstream(file) << auth::stored_tokens_to_json(tokens("file-access")).dump();
    if (c.stored) {
      kv_set(*h.db, auth::kItemsLeftBehindKey, c.stored);
    } else {
      h.db->with_lock([](sqlite3* conn) { exec_sql(conn, "DROP TABLE kv_store"); });
    }

    // The read and the write both use the file, and the keyring value stays exactly as seeded.
    EXPECT_EQ(h.store->read_tokens_entry(account, file), tokens("file-access"));
    h.store->write_tokens_entry(account, file, tokens("written-access"));
    EXPECT_EQ(h.secrets->read(account).secret, in_keyring);
    EXPECT_EQ(h.store->read_tokens_entry(account, file), tokens("written-access"));
    // Settling with an empty set must also leave the keyring untouched while the list is
    // unreadable.
    h.store->settle_items_left_behind({});
    EXPECT_EQ(h.secrets->read(account).secret, in_keyring);
    if (c.stored) {
      // Counted as noted already: the file goes, the item stays unread, the list as it was.
      h.store->note_left_behind(auth::token_account_name("e@example.com"));
      EXPECT_NO_THROW(h.store->delete_tokens_entry(account, file));
      EXPECT_FALSE(std::filesystem::exists(file));
      EXPECT_EQ(kv_get(*h.db, auth::kItemsLeftBehindKey), c.stored);
    } else {
      // Neither deleted nor noted: the sign-out fails and changes nothing.
      EXPECT_THROW(h.store->delete_tokens_entry(account, file), AppError);
      EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_EQ(h.secrets->read(account).secret, in_keyring);
    // Removed straight through the secret store, since the token store leaves the keyring alone
    // here.
    h.secrets->remove(account, platform::Unlock::Ask, {});
  }
}

// A failure counts as the Secret Service's answer only when it sent it; whatever else failed (the
// bus, an activation, a policy, the connection) means it was not reached.
TEST(SecretFailureTest, EachFailureIsReadByWhereItCameFrom) {
  platform::open_secret_store();  // as in the app, libsecret's error names are known by then
  using platform::SecretFailure;
  struct Case {
    const char* name;
    SecretFailure expected;
  };
  // Bus, activation, systemd-unit and access errors mean the service was never reached. IsLocked
  // means Locked, and missing objects mean Gone. Anything else the service answered, including the
  // generic Failed and UnknownMethod, means Refused.
  const Case remote[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.NoReply", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.TimedOut", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.Timeout", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.Disconnected", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.NoServer", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.AccessDenied", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.LimitsExceeded", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.Spawn.ChildExited", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.Spawn.ServiceNotFound", SecretFailure::Unreachable},
      {"org.freedesktop.DBus.Error.Spawn.PermissionsInvalid", SecretFailure::Unreachable},
      {"org.freedesktop.systemd1.NoSuchUnit", SecretFailure::Unreachable},
      {"org.freedesktop.systemd1.UnitMasked", SecretFailure::Unreachable},
      {"org.example.Activator.Failed", SecretFailure::Unreachable},
      {"org.freedesktop.Secret.Error.IsLocked", SecretFailure::Locked},
      {"org.freedesktop.Secret.Error.NoSuchObject", SecretFailure::Gone},
      {"org.freedesktop.DBus.Error.UnknownObject", SecretFailure::Gone},
      {"org.freedesktop.Secret.Error.NoSession", SecretFailure::Refused},
      {"org.freedesktop.Secret.Error.AlreadyExists", SecretFailure::Refused},
      {"org.gnome.keyring.Error.Denied", SecretFailure::Refused},
      {"org.freedesktop.DBus.Error.Failed", SecretFailure::Refused},
      {"org.freedesktop.DBus.Error.InvalidArgs", SecretFailure::Refused},
      {"org.freedesktop.DBus.Error.UnknownMethod", SecretFailure::Refused},
      {"org.freedesktop.DBus.Error.NotSupported", SecretFailure::Refused},
  };
  for (const Case& c : remote) {
    // Builds a remote error carrying the D-Bus name, as a real reply would. For names GLib has no
    // mapping for, it uses G_IO_ERROR_DBUS_ERROR with the name kept in the message, which is how
    // the org.example case is still read.
    GError* error = g_dbus_error_new_for_dbus_error(c.name, "the answer");
    EXPECT_EQ(platform::classify_secret_failure(error), c.expected) << c.name;
    g_error_free(error);
  }
  struct Local {
    const char* what;
    GQuark domain;
    int code;
    SecretFailure expected;
  };
  // Errors raised on this side: transport failures and cancellation count as not reached. A reply
  // libsecret could not parse did come from the service, so it counts as Refused.
  const Local local[] = {
      {"no answer in time", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, SecretFailure::Unreachable},
      {"the connection closed", G_IO_ERROR, G_IO_ERROR_CLOSED, SecretFailure::Unreachable},
      {"no bus at the address", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, SecretFailure::Unreachable},
      {"the call stopped", G_IO_ERROR, G_IO_ERROR_CANCELLED, SecretFailure::Unreachable},
      {"an answer libsecret could not read", SECRET_ERROR, SECRET_ERROR_PROTOCOL, SecretFailure::Refused},
  };
  for (const Local& c : local) {
    GError* error = g_error_new_literal(c.domain, c.code, "local");
    EXPECT_EQ(platform::classify_secret_failure(error), c.expected) << c.what;
    g_error_free(error);
  }
}

// With nothing listening on the bus every call fails at once and says none answered.
TEST(SecretStoreWithoutServiceTest, EveryCallFailsCleanly) {
  zephlane::testing::TempDir dir;
  zephlane::testing::ScopedEnv env;
  // Points the bus at a socket path inside an empty temporary directory, so connecting fails
  // immediately instead of waiting for a timeout.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
  auto s = platform::open_secret_store();
  EXPECT_EQ(s->store("zephlane-test:x", "v"), platform::SecretWrite::Unreachable);
  EXPECT_EQ(s->read("zephlane-test:x").reach, platform::SecretReach::Unreachable);
  // Each of the three operations must report its own Unreachable value rather than a missing or
  // refused result.
  EXPECT_EQ(s->remove("zephlane-test:x", platform::Unlock::Ask, {}), platform::SecretRemoval::Unreachable);
}

}  // namespace
}  // namespace zephlane
