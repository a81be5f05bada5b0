#include "commands/account_commands.h"

#include <gtest/gtest.h>

#include "auth/auth_commands_support.h"

namespace zephlane::auth {
namespace {

using testing::SignInBench;

// Two signed-in accounts, `a` active with its tokens in use, and a cached folder listing.
struct TwoAccounts : SignInBench {
  TwoAccounts() {
    add_account_tokens("a@x.com", "tok-a");
    add_account_tokens("b@x.com", "tok-b");
    set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}, {"b@x.com", "B", std::nullopt}}});
    EXPECT_TRUE(core.call("get_auth_status").ok);
    fill_listing_cache();
  }
};

TEST(AccountCommandsTest, SwitchKeepsEveryAccountsTokensAndChangesWhoIsSignedIn) {
  TwoAccounts t;
  CommandReply r = t.core.call("switch_google_account", {{"email", " B@X.COM "}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["userEmail"], "b@x.com");
  EXPECT_EQ(t.fake().requests().back().header("authorization"), "Bearer tok-b");
  EXPECT_EQ(t.registry().active_email, "b@x.com");
  EXPECT_EQ(t.cached_access(), "tok-b");
  EXPECT_FALSE(t.listing_cached());
  EXPECT_TRUE(std::filesystem::exists(t.account_file("a@x.com")));

  t.fill_listing_cache();
  r = t.core.call("switch_google_account", {{"email", "a@x.com"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["userEmail"], "a@x.com");
  EXPECT_EQ(t.cached_access(), "tok-a");
  EXPECT_FALSE(t.listing_cached());
  EXPECT_EQ(r.value["accounts"].size(), 2u);
}

TEST(AccountCommandsTest, SwitchRefusalsChangeNothing) {
  struct Case {
    const char* email;
    const char* error;
  };
  const Case cases[] = {
      {" c@x.com\t",
       "Lỗi xác thực Google OAuth: Không tìm thấy tài khoản c@x.com trong danh sách đã đăng nhập."},
      {"B@x.com",
       "Lỗi xác thực Google OAuth: Phiên đăng nhập của b@x.com đã hết hạn. Vui lòng đăng nhập lại."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    TwoAccounts t;
    std::filesystem::remove(t.account_file("b@x.com"));
    const auto row = t.registry_row();
    CommandReply r = t.core.call("switch_google_account", {{"email", c.email}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
    EXPECT_EQ(t.registry_row(), row);
    EXPECT_EQ(t.cached_access(), "tok-a");
    EXPECT_TRUE(t.listing_cached());
  }
  TwoAccounts t;
  EXPECT_EQ(t.core.call("switch_google_account").value,
            "invalid args `email` for command `switch_google_account`: command switch_google_account missing "
            "required key email");
}

TEST(AccountCommandsTest, RemoveDeletesTheAccountsTokensAndActivatesTheNextOne) {
  TwoAccounts t;
  // Not the active one: the tokens in use and the active account stay.
  CommandReply r = t.core.call("remove_google_account", {{"email", "B@X.com"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_FALSE(std::filesystem::exists(t.account_file("b@x.com")));
  EXPECT_EQ(t.registry(), (AccountsRegistry{"a@x.com", {{"a@x.com", "User tok-a", "https://p/User tok-a"}}}));
  EXPECT_EQ(t.cached_access(), "tok-a");
  EXPECT_FALSE(t.listing_cached());

  // An e-mail nobody registered: its token entry still goes, the registry stays.
  t.add_account_tokens("stray@x.com", "tok-stray");
  ASSERT_TRUE(t.core.call("remove_google_account", {{"email", "stray@x.com"}}).ok);
  EXPECT_FALSE(std::filesystem::exists(t.account_file("stray@x.com")));
  EXPECT_EQ(t.registry().accounts.size(), 1u);

  // The active one, with the next one waiting.
  t.add_account_tokens("c@x.com", "tok-c");
  AccountsRegistry reg = t.registry();
  reg.accounts.push_back({"c@x.com", "C", std::nullopt});
  t.set_registry(reg);
  t.fill_listing_cache();
  r = t.core.call("remove_google_account", {{"email", " a@x.com"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["userEmail"], "c@x.com");
  EXPECT_EQ(r.value["accounts"].size(), 1u);
  EXPECT_EQ(t.registry().active_email, "c@x.com");
  EXPECT_EQ(t.cached_access(), "tok-c");
  EXPECT_FALSE(std::filesystem::exists(t.account_file("a@x.com")));
  EXPECT_FALSE(t.listing_cached());

  // The last one: nobody is left signed in, unless a sign-in without an account left tokens.
  t.add_legacy_tokens("tok-legacy", "legacy@x.com");
  r = t.core.call("remove_google_account", {{"email", "c@x.com"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_TRUE(r.value["authenticated"]);
  EXPECT_EQ(r.value["userEmail"], "legacy@x.com");
  EXPECT_EQ(t.cached_access(), "tok-legacy");
  EXPECT_FALSE(std::filesystem::exists(t.account_file("c@x.com")));
}

TEST(AccountCommandsTest, SignOutForgetsTheActiveAccountOrTheUnboundSignIn) {
  TwoAccounts t;
  t.add_legacy_tokens("tok-legacy", "legacy@x.com");
  CommandReply r = t.core.call("sign_out");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["userEmail"], "b@x.com") << "the next account signs in";
  EXPECT_EQ(t.cached_access(), "tok-b");
  EXPECT_FALSE(std::filesystem::exists(t.account_file("a@x.com")));
  EXPECT_TRUE(std::filesystem::exists(t.store().fallback_path()))
      << "the unbound sign-in is not the active one";
  EXPECT_FALSE(t.listing_cached());

  // Without an active account the unbound sign-in goes, registered accounts or not.
  t.set_registry({std::nullopt, t.registry().accounts});
  t.fill_listing_cache();
  r = t.core.call("sign_out");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_FALSE(r.value["authenticated"]);
  EXPECT_EQ(r.value["accounts"].size(), 1u);
  EXPECT_EQ(t.cached_access(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(t.store().fallback_path()));
  EXPECT_TRUE(std::filesystem::exists(t.account_file("b@x.com")));
  EXPECT_FALSE(t.listing_cached());
}

// Tokens filed under the active account with a copy left in the legacy entry, as an earlier version
// left them: signing out or removing the account takes the copy too, so no later status reads it
// back and signs the account in again.
TEST(AccountCommandsTest, SignOutAndRemovalTakeTheLegacyCopyOfTheAccountsSignIn) {
  const Json calls[] = {{"sign_out", Json::object()}, {"remove_google_account", {{"email", "A@x.com"}}}};
  for (const auto& call : calls) {
    const auto name = call[0].get<std::string>();
    SCOPED_TRACE(name);
    SignInBench b;
    b.add_account_tokens("a@x.com", "tok-a");
    StoredTokens copy = b.tokens_for("tok-a");
    copy.access_token = "tok-a-before-a-refresh";  // the same grant
    b.store().write_tokens_entry(kLegacyTokensAccount, b.store().fallback_path(), copy);
    b.fake().accept_token(copy.access_token);
    b.fake().set_about_for_token(copy.access_token, testing::drive_about("a@x.com", "A"));
    b.set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}}});
    ASSERT_EQ(b.core.call("get_auth_status").value["userEmail"], "a@x.com");

    CommandReply r = b.core.call(name, call[1]);
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value["authenticated"], false);
    EXPECT_EQ(r.value["accounts"].size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(b.store().fallback_path()));
    EXPECT_EQ(b.core.call("get_auth_status").value["authenticated"], false);
  }
  // Another sign-in's tokens in the legacy entry are not the account's: they stay, and sign in.
  SignInBench b;
  b.add_account_tokens("a@x.com", "tok-a");
  b.add_legacy_tokens("tok-other", "other@x.com");
  b.set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}}});
  const CommandReply r = b.core.call("sign_out");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["userEmail"], "other@x.com");
}

// A registry that cannot be read fails the command before anything changes, so no registry
// built from nothing is ever saved over the stored one.
TEST(AccountCommandsTest, UnreadableRegistryFailsTheCommandAndChangesNothing) {
  const Json calls[] = {{"switch_google_account", {{"email", "b@x.com"}}},
                        {"remove_google_account", {{"email", "a@x.com"}}},
                        {"sign_out", Json::object()}};
  for (const auto& call : calls) {
    const auto name = call[0].get<std::string>();
    SCOPED_TRACE(name);
    TwoAccounts t;
    t.add_legacy_tokens("tok-legacy", "legacy@x.com");
    const auto row = t.registry_row();
    // Every SELECT is refused; writes still work, so a save would really replace the row.
    t.core.db->with_lock([](sqlite3* c) {
      sqlite3_set_authorizer(
          c,
          [](void*, int action, const char*, const char*, const char*, const char*) {
            return action == SQLITE_SELECT ? SQLITE_DENY : SQLITE_OK;
          },
          nullptr);
    });
    CommandReply r = t.core.call(name, call[1]);
    t.core.db->with_lock([](sqlite3* c) { sqlite3_set_authorizer(c, nullptr, nullptr); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Lỗi cơ sở dữ liệu SQLite: not authorized");
    EXPECT_EQ(t.registry_row(), row);
    EXPECT_EQ(t.cached_access(), "tok-a");
    EXPECT_TRUE(std::filesystem::exists(t.account_file("a@x.com")));
    EXPECT_TRUE(std::filesystem::exists(t.store().fallback_path()));
    EXPECT_TRUE(t.listing_cached());
  }
}

}  // namespace
}  // namespace zephlane::auth
