/*
 * Covers the commands that change the OAuth client. save_oauth_config stores a trimmed id and
 * secret, import_oauth_json takes them from a client file's text, and reset_oauth_config deletes
 * the stored pair. Each answers a status record; reset's equals what get_auth_status gives. Save
 * and reset keep the signed-in account's tokens. stored_client reads the pair straight from the
 * database, to confirm what a command wrote or that a refusal left the earlier pair in place.
 */
#include "auth/oauth_client_changes.h"

#include <gtest/gtest.h>

#include "auth/auth_commands_support.h"

namespace zephlane::auth {
namespace {

using testing::SignInBench;

constexpr const char* kBlankText =
    "Dữ liệu đầu vào không hợp lệ: Client ID và Client Secret không được để trống.";
constexpr const char* kFormatText =
    "Dữ liệu đầu vào không hợp lệ: File JSON không đúng định dạng Google Cloud OAuth Desktop Credentials.";

// Reads the custom client from the fixture's database directly, not through a command.
std::optional<OAuthConfig> stored_client(SignInBench& b) {
  return load_custom_oauth_config(*b.core.db);
}

// Signed in as a@x.com with tokens that Drive accepts.
struct SignedIn : SignInBench {
  SignedIn() {
    add_account_tokens("a@x.com", "tok-a");
    set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}}});
  }
};

TEST(OAuthClientCommandsTest, SaveStoresTheTrimmedPairAndKeepsTheSignIn) {
  SignedIn b;
  // Blanks and a newline around both values are trimmed before storing.
  CommandReply r = b.core.call(
      "save_oauth_config", {{"clientId", "  new-client-id-0123456789.apps \n"}, {"clientSecret", " s2 "}});
  ASSERT_TRUE(r.ok) << r.value;
  // hasBuiltinOauth is expected to match builtin_oauth_client() rather than a fixed value.
  const std::string builtin = builtin_oauth_client() ? "true" : "false";
  // Here clientIdPreview keeps the first ten characters and the last eight, joined by three dots:
  // "new-client" and "789.apps" give new-client...789.apps.
  EXPECT_EQ(b.status_text(r.value),
            R"({"configured":true,"authenticated":true,"hasBuiltinOauth":)" + builtin +
                R"(,"usingCustomOauth":true,"clientIdPreview":"new-client...789.apps","userEmail":null,)"
                R"("userName":null,"userPhoto":null,"storageUsed":null,"storageLimit":null,)"
                R"("accounts":[{"email":"a@x.com","name":"A","photoUrl":null}]})");
  EXPECT_EQ(stored_client(b), (OAuthConfig{"new-client-id-0123456789.apps", "s2"}));
  EXPECT_EQ(b.about_requests(), 0u) << "the answer is built without asking Google";

  // A secret of only blanks, or an empty id, is refused with the blank-input text, and the pair
  // from the earlier save stays stored.
  for (const auto& [id, secret] : {std::pair{"id", " \t"}, std::pair{"", "secret"}}) {
    r = b.core.call("save_oauth_config", {{"clientId", id}, {"clientSecret", secret}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, kBlankText);
    EXPECT_EQ(stored_client(b), (OAuthConfig{"new-client-id-0123456789.apps", "s2"}));
  }
  EXPECT_EQ(
      b.core.call("save_oauth_config", {{"clientId", "id"}, {"clientSecret", 5}}).value,
      "invalid args `clientSecret` for command `save_oauth_config`: invalid type: integer `5`, expected a "
      "string");

  // The tokens stay, and their next refresh presents the new client.
  b.core.clock->advance(std::chrono::hours(2));
  b.fake().set_about(testing::drive_about("a@x.com", "A"));  // for the token the refresh hands out
  r = b.core.call("get_auth_status");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["userEmail"], "a@x.com");
  bool refreshed = false;
  for (const auto& req : b.fake().requests()) {
    if (req.path != "/token") continue;
    refreshed = true;
    EXPECT_NE(req.body.find("client_id=new-client-id-0123456789.apps"), std::string::npos) << req.body;
    EXPECT_NE(req.body.find("client_secret=s2"), std::string::npos) << req.body;
  }
  EXPECT_TRUE(refreshed);
}

// Installed wins over web when both hold a pair, a null installed falls back to web, and a
// top-level clientId pair is accepted and trimmed. A partial or non-object section, a non-string
// id, a leading byte-order mark, trailing text or a repeated key is refused with the format text;
// an empty secret gets the blank text.
TEST(OAuthClientCommandsTest, ImportTakesThePairFromTheClientFile) {
  const std::string installed = R"({"client_id":"inst-id","client_secret":"inst-secret","project_id":"p",)"
                                R"("redirect_uris":["http://localhost"]})";
  const std::string web = R"({"client_id":"web-id","client_secret":"web-secret"})";
  struct Case {
    std::string content;
    std::optional<OAuthConfig> stored;  // none: refused with `error`
    const char* error = nullptr;
  };
  const Case cases[] = {
      {R"({"web":)" + web + R"(,"installed":)" + installed + "}", OAuthConfig{"inst-id", "inst-secret"}},
      {R"({"web":)" + web + R"(,"other":1})", OAuthConfig{"web-id", "web-secret"}},
      {R"({"installed":null,"web":)" + web + "}", OAuthConfig{"web-id", "web-secret"}},
      {R"({"clientId":" own-id ","clientSecret":"own-secret"})", OAuthConfig{"own-id", "own-secret"}},
      {R"({"installed":{"client_id":"inst-id"},"web":)" + web + "}", std::nullopt, kFormatText},
      {R"({"installed":)" + installed + R"(,"web":5})", std::nullopt, kFormatText},
      {R"({"installed":{"client_id":"inst-id","client_secret":""}})", std::nullopt, kBlankText},
      {R"({"installed":{"client_id":7,"client_secret":"s"}})", std::nullopt, kFormatText},
      {R"({"installed":null})", std::nullopt, kFormatText},
      {"{}", std::nullopt, kFormatText},
      {"client_id=inst-id", std::nullopt, kFormatText},
      {"\xEF\xBB\xBF"
       R"({"installed":)" +
           installed + "}",
       std::nullopt, kFormatText},
      {R"({"installed":)" + installed + "} x", std::nullopt, kFormatText},
      {R"({"web":)" + web + R"(,"web":)" + web + "}", std::nullopt, kFormatText},
  };
  SignInBench b;
  const OAuthConfig before{"before-id", "before-secret"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The same pair is stored before each case, so a refusal can be shown to leave exactly that
    // pair.
    store_oauth_config(*b.core.db, before);
    CommandReply r = b.core.call("import_oauth_json", {{"jsonContent", c.content}});
    if (c.stored) {
      ASSERT_TRUE(r.ok) << r.value;
      // These ids are short enough that the preview is the whole id.
      EXPECT_EQ(r.value["clientIdPreview"], c.stored->client_id);
      EXPECT_EQ(r.value["usingCustomOauth"], true);
      EXPECT_EQ(stored_client(b), c.stored);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value, c.error);
      EXPECT_EQ(stored_client(b), before);
    }
  }
}

// Reset deletes the stored key, so the effective client is the built-in one again. It answers the
// same full record as get_auth_status, and the account's token file stays.
TEST(OAuthClientCommandsTest, ResetReturnsToTheBuiltInClientAndKeepsTheTokens) {
  SignedIn b;
  CommandReply r = b.core.call("reset_oauth_config");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(kv_get(*b.core.db, kOAuthConfigKey), std::nullopt);
  EXPECT_EQ(effective_oauth_client(b.store()), builtin_oauth_client());
  EXPECT_EQ(r.value["usingCustomOauth"], false);
  EXPECT_EQ(r.value, b.core.call("get_auth_status").value) << "the full status";
  EXPECT_TRUE(std::filesystem::exists(b.account_file("a@x.com")));

  // Nothing left to delete is no failure.
  EXPECT_TRUE(b.core.call("reset_oauth_config").ok);
}

}  // namespace
}  // namespace zephlane::auth
