#include "platform/secret_store.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(s->read("zephlane-test:a"), std::nullopt);
  ASSERT_TRUE(s->store("zephlane-test:a", "one"));
  ASSERT_TRUE(s->store("zephlane-test:b", "other"));
  ASSERT_TRUE(s->store("zephlane-test:a", "two"));
  EXPECT_EQ(s->read("zephlane-test:a"), "two");
  EXPECT_EQ(s->read("zephlane-test:b"), "other");
  s->remove("zephlane-test:a");
  s->remove("zephlane-test:never-stored");
  EXPECT_EQ(s->read("zephlane-test:a"), std::nullopt);
  EXPECT_EQ(s->read("zephlane-test:b"), "other");
  s->remove("zephlane-test:b");
}

TEST_F(SecretServiceTest, TokenStoreKeepsRecordsInTheKeyringAndDropsLeftoverFiles) {
  StoreHarness h(/*keyring=*/true);
  h.set_active("Kim@Example.com");
  const auto account = auth::token_account_name("kim@example.com");
  const auto file = auth::fallback_token_path(h.store->fallback_path(), "kim@example.com");
  std::ofstream(file) << "left over from a time without a keyring";
  const auto t = tokens("kim-access", "kim-refresh", 42);
  h.keep_tokens(t, "Kim@Example.com");
  EXPECT_EQ(h.secrets->read(account), auth::stored_tokens_to_json(t).dump());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(h.store->fallback_path()));
  EXPECT_EQ(h.restarted()->load_stored_tokens(), t);

  // The cache answers without asking the keyring again.
  h.secrets->remove(account);
  EXPECT_EQ(h.store->load_stored_tokens(), t);
  h.store->delete_tokens_entry(account, file);
}

TEST_F(SecretServiceTest, UnreadableItemFallsThroughToTheFile) {
  StoreHarness h(/*keyring=*/true);
  const std::string account = "zephlane-test:damaged";
  const auto file = h.dir.path() / "damaged.json";
  ASSERT_TRUE(h.secrets->store(account, R"({"access_token":"a"})"));
  EXPECT_EQ(h.store->read_tokens_entry(account, file), std::nullopt);
  std::ofstream(file) << auth::stored_tokens_to_json(tokens("from-file")).dump();
  EXPECT_EQ(h.store->read_tokens_entry(account, file)->access_token, "from-file");
  h.store->delete_tokens_entry(account, file);
  EXPECT_EQ(h.secrets->read(account), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// With nothing listening on the bus every call fails at once; a removal finds nothing to remove.
TEST(SecretStoreWithoutServiceTest, EveryCallFailsCleanly) {
  zephlane::testing::TempDir dir;
  zephlane::testing::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
  auto s = platform::open_secret_store();
  EXPECT_FALSE(s->store("zephlane-test:x", "v"));
  EXPECT_EQ(s->read("zephlane-test:x"), std::nullopt);
  EXPECT_NO_THROW(s->remove("zephlane-test:x"));
}

}  // namespace
}  // namespace zephlane
