/*
 * Checks what get_auth_status reports: the client id preview, the whole status reply as the
 * sign-in state changes, how the about answer updates the stored account registry, and which
 * failures still give a status. Each test sets up a SignInBench with registry rows and token
 * entries, calls the command, then compares the reply, the registry, the token entries and how
 * many about requests the fake saw. status_json builds the expected reply as exact text, so any
 * change in field order or spelling fails these comparisons.
 */
#include "auth/auth_status.h"

#include <gtest/gtest.h>

#include "auth/auth_commands_support.h"
#include "core/utf8.h"

namespace zephlane::auth {
namespace {

using testing::SignInBench;

// usingCustomOauth copies configured because hasBuiltinOauth is always false here; with
// configured=false the preview becomes null, giving
// "usingCustomOauth":false,"clientIdPreview":null.
std::string status_json(const std::string& user_and_quota, const std::string& accounts,
                        bool configured = true, bool authenticated = true) {
  const std::string flag_configured = configured ? "true" : "false";
  const std::string flag_authenticated = authenticated ? "true" : "false";
  const std::string preview = configured ? std::string("\"") + testing::kClientPreview + "\"" : "null";
  return R"({"configured":)" + flag_configured + R"(,"authenticated":)" + flag_authenticated +
         R"(,"hasBuiltinOauth":false,"usingCustomOauth":)" + flag_configured + R"(,"clientIdPreview":)" +
         preview + "," + user_and_quota + R"(,"accounts":)" + accounts + "}";
}

// All five user and quota fields null, as in a reply with nobody signed in or a refused about
// request.
constexpr const char* kNoUser =
    R"("userEmail":null,"userName":null,"userPhoto":null,"storageUsed":null,"storageLimit":null)";

// Ids of up to 18 bytes are kept whole; longer ones keep their first 10 and last 8 bytes around
// "...", so the 19-byte id gives "abcdefghij" + "..." + "lmnopqrs".
TEST(AuthStatusTest, ClientIdPreviewKeepsHeadAndTailOfLongIds) {
  const std::string id72 = "123456789012345678901234567890123456789012345678901234567890abcdefghijkl";
  ASSERT_EQ(id72.size(), 72u);
  struct Case {
    std::string id;
    std::string preview;
  };
  // In the first UTF-8 case the 21-byte id has its two-byte character at bytes 10 and 11, so the
  // 10-byte head would split it and keeps only "123456789"; in the second, 23 bytes, the 8-byte
  // tail would begin inside the character and keeps only "1234567".
  const Case cases[] = {
      {id72, "1234567890...efghijkl"},
      {"abcdefghijklmnopqr", "abcdefghijklmnopqr"},  // 18 bytes: whole
      {"abcdefghijklmnopqrs", "abcdefghij...lmnopqrs"},
      {"", ""},
      // A cut inside a two-byte character keeps only the whole characters on its side.
      {"123456789\xC3\xA9"
       "0123456789",
       "123456789...23456789"},
      {"abcdefghijklmn\xC3\xA9"
       "1234567",
       "abcdefghij...1234567"},
  };
  for (const auto& c : cases) {
    const std::string preview = client_id_preview(c.id);
    EXPECT_EQ(preview, c.preview) << c.id;
    // A preview must never end or start with half a character.
    EXPECT_TRUE(is_valid_utf8(preview)) << c.id;
  }
}

TEST(AuthStatusTest, FollowsTheSignInStateAndRegistersTheSignedInUser) {
  // A built-in client would make the status configured and change hasBuiltinOauth, so the expected
  // texts below would not match.
  if (builtin_oauth_client()) GTEST_SKIP() << "this build carries a built-in OAuth client";
  SignInBench b(/*configured=*/false);
  b.set_registry({std::nullopt, {{"old@x.com", "Old", std::nullopt}}});
  b.add_legacy_tokens("tok-a", "a@x.com");
  const std::string old_account = R"({"email":"old@x.com","name":"Old","photoUrl":null})";

  // No client: tokens are not even looked at.
  CommandReply r = b.core.call("get_auth_status");
  ASSERT_TRUE(r.ok) << r.value;
  // Without a client the legacy tokens are ignored: not authenticated, nothing cached, no about
  // request.
  EXPECT_EQ(b.status_text(r.value), status_json(kNoUser, "[" + old_account + "]", false, false));
  EXPECT_EQ(b.cached_access(), std::nullopt);
  EXPECT_EQ(b.about_requests(), 0u);

  // A client but no tokens.
  std::filesystem::remove(b.store().fallback_path());
  // The fallback entry was removed first, so this step has a client but no tokens.
  store_oauth_config(*b.core.db, {testing::kClientId, "client-secret-status"});
  r = b.core.call("get_auth_status");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(b.status_text(r.value), status_json(kNoUser, "[" + old_account + "]", true, false));
  EXPECT_EQ(b.about_requests(), 0u);

  // Signed in: user and quota from the about request; the user becomes the active account and the
  // tokens in use are filed under it.
  b.add_legacy_tokens("tok-a", "a@x.com");
  // Now signed in: the about answer's user is appended after the inactive old account, which keeps
  // its place.
  r = b.core.call("get_auth_status");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(
      b.status_text(r.value),
      status_json(R"("userEmail":"a@x.com","userName":"User tok-a","userPhoto":"https://p/User tok-a",)"
                  R"("storageUsed":1000,"storageLimit":5000)",
                  "[" + old_account +
                      R"(,{"email":"a@x.com","name":"User tok-a","photoUrl":"https://p/User tok-a"}])"));
  EXPECT_EQ(b.registry().active_email, "a@x.com");
  // The legacy tokens are copied into the entry filed under the new active account.
  EXPECT_EQ(b.store().read_tokens_entry(token_account_name("a@x.com"), b.account_file("a@x.com")),
            b.tokens_for("tok-a"));
  // One about request over three calls: the first two never reached Drive.
  ASSERT_EQ(b.about_requests(), 1u);
  EXPECT_EQ(b.fake().requests().back().header("authorization"), "Bearer tok-a");
}

// The about e-mail is matched to a stored account ignoring case and surrounding spaces; the stored
// lowercase e-mail stays, the name and photo are replaced, and the trimmed e-mail keeps its case
// as active_email.
TEST(AuthStatusTest, AboutUserUpdatesTheAccountWithTheSameEmail) {
  const AccountsRegistry stored{std::nullopt,
                                {{"ann@x.com", "Old", "https://old"}, {"bob@x.com", "Bob", std::nullopt}}};
  struct Case {
    const char* what;
    Json about;
    AccountsRegistry expected;
    Json user_email;
  };
  const Case cases[] = {
      {"e-mail differing in case, with spaces; no photo replaces the stored one",
       {{"user", {{"displayName", "Ann"}, {"emailAddress", " Ann@X.com "}}}},
       {"Ann@X.com", {{"ann@x.com", "Ann", std::nullopt}, stored.accounts[1]}},
       " Ann@X.com "},
      {"no e-mail",
       {{"user", {{"displayName", "Ann"}}}, {"storageQuota", {{"usage", "7"}}}},
       stored,
       nullptr},
      {"blank e-mail", {{"user", {{"emailAddress", " \t"}}}}, stored, " \t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SignInBench b;
    b.set_registry(stored);
    b.add_legacy_tokens("tok", "unused@x.com");
    b.fake().set_about_for_token("tok", c.about);
    CommandReply r = b.core.call("get_auth_status");
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value["userEmail"], c.user_email);
    EXPECT_EQ(r.value["accounts"], serialize_accounts(c.expected.accounts));
    EXPECT_EQ(b.registry(), c.expected);
  }
  // With no user the quota is still read: the usage string "7" becomes the number 7 and the
  // missing limit stays null.
  SignInBench b;
  b.add_legacy_tokens("tok", "unused@x.com");
  b.fake().set_about_for_token("tok", {{"user", nullptr}, {"storageQuota", {{"usage", "7"}}}});
  CommandReply r = b.core.call("get_auth_status");
  EXPECT_EQ(r.value["storageUsed"], 7);
  EXPECT_EQ(r.value["storageLimit"], nullptr);
}

// A refused about request or an unsavable registry still yields an ok status; only an unreadable
// client fails it.
TEST(AuthStatusTest, FailuresAfterTheClientReadAreAbsorbed) {
  const AccountsRegistry stored{"old@x.com", {{"old@x.com", "Old", std::nullopt}}};
  const std::string old_account = R"([{"email":"old@x.com","name":"Old","photoUrl":null}])";
  {
    SCOPED_TRACE("Drive refuses the about request");
    SignInBench b;
    b.set_registry(stored);
    b.add_account_tokens("old@x.com", "tok-old", "new@x.com");
    const auto row = b.registry_row();
    b.fake().push_fault("GET /drive/v3/about", {.status = 403, .body = "{}"});
    CommandReply r = b.core.call("get_auth_status");
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(b.status_text(r.value), status_json(kNoUser, old_account));
    EXPECT_EQ(b.registry_row(), row);
  }
  {
    SCOPED_TRACE("the registry cannot be saved");
    SignInBench b;
    b.set_registry(stored);
    b.add_account_tokens("old@x.com", "tok-old", "new@x.com");
    // The trigger aborts any write of the registry key, so the user is reported but the account
    // list stays old and no token entry is filed.
    b.core.db->with_lock([](sqlite3* c) {
      exec_sql(c,
               "CREATE TRIGGER refuse BEFORE INSERT ON kv_store WHEN NEW.key = 'google_accounts_v1' "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    });
    CommandReply r = b.core.call("get_auth_status");
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value["userEmail"], "new@x.com");
    EXPECT_EQ(r.value["accounts"].dump(), old_account);
    EXPECT_FALSE(std::filesystem::exists(b.account_file("new@x.com")))
        << "tokens filed under an unsaved account";
  }
  {
    SCOPED_TRACE("the custom client cannot be read: the one failure that fails the status");
    SignInBench b;
    b.set_registry(stored);
    b.add_account_tokens("old@x.com", "tok-old", "new@x.com");
    // A client record missing clientSecret fails before any about request is sent.
    kv_set(*b.core.db, kOAuthConfigKey, R"({"clientId":"x"})");
    const auto row = b.registry_row();
    CommandReply r = b.core.call("get_auth_status");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Lỗi JSON: missing field `clientSecret`");
    EXPECT_EQ(b.registry_row(), row);
    EXPECT_EQ(b.about_requests(), 0u);
  }
}

}  // namespace
}  // namespace zephlane::auth
