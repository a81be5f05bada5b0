// Account changes that land while a token refresh or a status build is still waiting on Google:
// the refreshed tokens go only to the account they were loaded for (never to the account that is
// active when the refresh ends), a refresh of an account that is gone saves nothing, and a status
// build never brings back an account removed meanwhile. A refresh in flight is held at the fake
// until the change is done; a status's about answer comes while the change is made.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "auth/account_changes.h"
#include "auth/auth_commands_support.h"
#include "auth/auth_status.h"
#include "auth/stand_in_browser.h"
#include "drive/about_lookup.h"

namespace zephlane::auth {
namespace {

using namespace std::chrono_literals;
using testing::SignInBench;

// Two signed-in accounts, `a` active; its access token has run out, so its next Drive request
// refreshes it first.
struct TwoAccountsOneExpired : SignInBench {
  TwoAccountsOneExpired() {
    add_account_tokens("a@x.com", "tok-a");
    add_account_tokens("b@x.com", "tok-b");
    StoredTokens expired = tokens_for("tok-a");
    expired.expires_at = core.clock->wall_ms() / 1000 - 10;
    store().write_tokens_entry(token_account_name("a@x.com"), account_file("a@x.com"), expired);
    set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}, {"b@x.com", "B", std::nullopt}}});
  }
  std::optional<StoredTokens> entry(const std::string& email) {
    return store().read_tokens_entry(token_account_name(email), account_file(email));
  }
  std::optional<StoredTokens> legacy_entry() {
    return store().read_tokens_entry(kLegacyTokensAccount, store().fallback_path());
  }
  // Sign-ins through the browser against the fake's consent screen.
  void use_stand_in_browser() {
    core.state->url_opener = browser;
    core.state->endpoints = {fake().auth_url(), fake().token_url(), fake().drive_api_url(),
                             fake().upload_api_url()};
    fake().set_oauth_client_id(testing::kClientId);
  }
  std::shared_ptr<testing::StandInBrowser> browser = std::make_shared<testing::StandInBrowser>();
  // A Drive command on its own thread, whose refresh is held at the fake's token endpoint.
  std::future<CommandReply> drive_call_held_at_refresh(const std::shared_ptr<fakes::Gate>& gate) {
    fake().push_fault("POST /token", {.gate = gate});
    auto call = std::async(std::launch::async, [this] {
      return core.call("list_drive_files", {{"folderId", "root"}});
    });
    EXPECT_TRUE(gate->wait_for_held(1));
    return call;
  }
};

TEST(AccountRaces, ARefreshSavesOnlyIntoTheAccountItWasLoadedFor) {
  struct Case {
    const char* name;
    std::function<CommandReply(TwoAccountsOneExpired&)> change;
    std::optional<std::string> cached_after;
  };
  const Case cases[] = {
      {"switch",
       [](TwoAccountsOneExpired& t) {
         return t.core.call("switch_google_account", {{"email", "b@x.com"}});
       },
       "tok-b"},
      {"sign-out", [](TwoAccountsOneExpired& t) { return t.core.call("sign_out"); }, "tok-b"},
      {"removal",
       [](TwoAccountsOneExpired& t) {
         return t.core.call("remove_google_account", {{"email", "a@x.com"}});
       },
       "tok-b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoAccountsOneExpired t;
    const auto b_before = t.entry("b@x.com");
    auto gate = std::make_shared<fakes::Gate>();
    auto held = t.drive_call_held_at_refresh(gate);
    EXPECT_TRUE(c.change(t).ok);
    gate->open();
    held.get();

    EXPECT_EQ(t.entry("b@x.com"), b_before) << "the next account's tokens were replaced";
    EXPECT_EQ(t.cached_access(), c.cached_after);
    EXPECT_FALSE(t.legacy_entry());
    if (std::string(c.name) == "switch") {
      // Still registered: its entry takes the refreshed tokens, with its own refresh token.
      ASSERT_TRUE(t.entry("a@x.com"));
      EXPECT_NE(t.entry("a@x.com")->access_token, "tok-a");
      EXPECT_EQ(t.entry("a@x.com")->refresh_token, "refresh-tok-a");
    } else {
      EXPECT_FALSE(t.entry("a@x.com")) << "the removed account's entry came back";
    }
  }
}

TEST(AccountRaces, ASignOutDuringTheRefreshOfAnUnboundSignInStays) {
  TwoAccountsOneExpired t;
  t.set_registry({std::nullopt, t.registry().accounts});
  t.add_legacy_tokens("tok-legacy", "legacy@x.com");
  StoredTokens expired = t.tokens_for("tok-legacy");
  expired.expires_at = 0;
  t.store().write_tokens_entry(kLegacyTokensAccount, t.store().fallback_path(), expired);
  auto gate = std::make_shared<fakes::Gate>();
  auto held = t.drive_call_held_at_refresh(gate);
  EXPECT_TRUE(t.core.call("sign_out").ok);
  gate->open();
  held.get();
  EXPECT_FALSE(t.legacy_entry()) << "the refresh undid the sign-out";
  EXPECT_EQ(t.cached_access(), std::nullopt);
}

// A sign-in whose status could not learn the e-mail leaves the new account's tokens in use while
// the old account stays active; their later refresh must not land in the old account's entry.
TEST(AccountRaces, TheRefreshOfASignInWithoutAnEmailKeepsTheActiveAccountsTokens) {
  TwoAccountsOneExpired t;
  t.use_stand_in_browser();
  t.fake().push_sign_in({.about = testing::drive_about("c@x.com", "C")});
  t.fake().push_fault("GET /drive/v3/about", {.status = 400, .body = "{}"});
  const CommandReply signed_in = t.core.call("start_oauth_login");
  ASSERT_TRUE(signed_in.ok) << signed_in.value;
  EXPECT_EQ(signed_in.value["userEmail"], nullptr);
  const auto a_before = t.entry("a@x.com");

  t.core.clock->advance(2h);  // the sign-in's access token runs out
  EXPECT_TRUE(t.core.call("list_drive_files", {{"folderId", "root"}}).ok);
  EXPECT_EQ(t.entry("a@x.com"), a_before);
  ASSERT_TRUE(t.legacy_entry());
  EXPECT_EQ(t.legacy_entry()->access_token, t.cached_access());
  EXPECT_NE(t.legacy_entry()->refresh_token, "refresh-tok-a");
}

// The active account is removed and signed in again while its refresh waits on Google: the refresh
// of the old grant must not replace the new sign-in's tokens, though the e-mail is the same.
TEST(AccountRaces, ARefreshOfAnOldGrantKeepsOffTheAccountSignedInAgain) {
  TwoAccountsOneExpired t;
  t.use_stand_in_browser();
  auto gate = std::make_shared<fakes::Gate>();
  auto held = t.drive_call_held_at_refresh(gate);
  EXPECT_TRUE(t.core.call("remove_google_account", {{"email", "a@x.com"}}).ok);
  t.fake().push_sign_in({.about = testing::drive_about("a@x.com", "A")});
  const CommandReply again = t.core.call("start_oauth_login");
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(again.value["userEmail"], "a@x.com");
  const auto signed_in = t.entry("a@x.com");
  ASSERT_TRUE(signed_in);
  EXPECT_NE(signed_in->refresh_token, "refresh-tok-a");

  gate->open();
  held.get();
  EXPECT_EQ(t.entry("a@x.com"), signed_in) << "the old grant's refresh replaced the new sign-in";
  EXPECT_EQ(t.cached_access(), signed_in->access_token);
  EXPECT_EQ(t.registry().active_email, "a@x.com");
}

// The account the about request names is removed (or signed out) while Google answers.
TEST(AccountRaces, AStatusBuildDoesNotBringBackAnAccountRemovedMeanwhile) {
  const std::pair<const char*, std::function<void(TokenStore&)>> changes[] = {
      {"removal", [](TokenStore& store) { remove_account(store, "a@x.com"); }},
      {"sign-out", [](TokenStore& store) { sign_out_active_account(store); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    TwoAccountsOneExpired t;
    // The status is built again for the session that follows, whose tokens Google names as b's.
    int asked = 0;
    const AuthStatus status = auth_status(t.store(), [&, &change = change](std::uint64_t) {
      if (asked++ > 0) return SignedInUser{"b@x.com", "B", std::nullopt, 1, 2};
      change(t.store());
      return SignedInUser{"a@x.com", "A", std::nullopt, 1, 2};
    });
    EXPECT_TRUE(status.authenticated);
    EXPECT_EQ(status.user_email, "b@x.com");

    const AccountsRegistry registry = t.registry();
    EXPECT_EQ(registry.active_email, "b@x.com");
    ASSERT_EQ(registry.accounts.size(), 1u);
    EXPECT_EQ(registry.accounts[0].email, "b@x.com");
    EXPECT_FALSE(t.entry("a@x.com")) << "the removed account's entry came back";
    EXPECT_EQ(t.entry("b@x.com")->access_token, "tok-b");
    EXPECT_EQ(t.cached_access(), "tok-b");
  }
}

// The tokens in use change hands just before each build of a status asks Google who holds them,
// more often than a status is built again: the status answered after the last build is still one
// session's whole, never naming another session's user under its own session.
TEST(AccountRaces, AStatusOfSessionsThatKeepChangingNeverNamesAnotherSessionsUser) {
  SignInBench t;
  t.add_account_tokens("a@x.com", "tok-a");
  t.add_account_tokens("b@x.com", "tok-b");
  t.set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}, {"b@x.com", "B", std::nullopt}}});
  switch_account(t.store(), "a@x.com");
  std::map<std::string, std::string> owner;  // session -> the account whose tokens it used
  int asked = 0;
  const AuthStatus status = auth_status(t.store(), [&](std::uint64_t generation) {
    ++asked;
    const std::string active = *t.registry().active_email;
    owner[t.store().session()] = active;
    switch_account(t.store(), active == "a@x.com" ? "b@x.com" : "a@x.com");
    const drive::DriveAbout about = t.core.state->about_lookup->ask(generation);
    return SignedInUser{about.email, about.name, about.photo, about.storage_used, about.storage_limit};
  });
  EXPECT_GE(asked, 8) << "the status was not built again each time";
  EXPECT_TRUE(status.authenticated);
  ASSERT_TRUE(owner.contains(status.session));
  if (status.user_email) {
    EXPECT_EQ(*status.user_email, owner[status.session]) << "another session's user";
  }
}

}  // namespace
}  // namespace zephlane::auth
