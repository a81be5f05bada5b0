// The sign-in session the status names, and the calls the page makes for one session.
#include <gtest/gtest.h>

#include <thread>

#include "auth/auth_commands_support.h"

namespace zephlane::auth {
namespace {

using testing::SignInBench;

const std::string kSessionEnded = std::string("Lỗi xác thực Google OAuth: ") + kSessionEndedMessage;

// Two signed-in accounts, `a` active and named.
struct TwoAccounts : SignInBench {
  TwoAccounts() {
    add_account_tokens("a@x.com", "tok-a");
    add_account_tokens("b@x.com", "tok-b");
    set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}, {"b@x.com", "B", std::nullopt}}});
  }
  std::string session_of(const char* command, Json args = Json::object()) {
    CommandReply r = core.call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value;
    return r.value.value("session", "");
  }
  std::size_t files_requests() {
    std::size_t n = 0;
    for (const auto& r : fake().requests()) n += r.path == "/drive/v3/files";
    return n;
  }
};

TEST(SignInSessionTest, ChangesWhenTheTokensInUseChangeHandsOnly) {
  TwoAccounts t;
  const std::string start = t.session_of("get_auth_status");
  EXPECT_FALSE(start.empty());
  EXPECT_EQ(t.session_of("get_auth_status"), start) << "a status refresh";

  // An access token refreshed on the way keeps the session.
  t.core.clock->advance(std::chrono::hours(2));
  ASSERT_TRUE(t.core.call("list_drive_files", {{"folderId", "root"}, {"session", start}}).ok);
  EXPECT_EQ(t.session_of("get_auth_status"), start);

  const std::string switched = t.session_of("switch_google_account", {{"email", "b@x.com"}});
  EXPECT_NE(switched, start);
  EXPECT_EQ(t.session_of("remove_google_account", {{"email", "a@x.com"}}), switched)
      << "removing an account that is not the active one";
  const std::string signed_out = t.session_of("sign_out");
  EXPECT_NE(signed_out, switched);
  EXPECT_EQ(t.session_of("get_auth_status"), signed_out);

  // A sign-in puts its tokens in use through the cache: a new session too.
  t.store().set_cached_tokens(t.tokens_for("tok-a"), std::nullopt);
  EXPECT_NE(t.store().session(), signed_out);
}

TEST(SignInSessionTest, ACallForAnEndedSessionIsRefusedBeforeAnyRequest) {
  TwoAccounts t;
  const std::string first = t.session_of("get_auth_status");
  t.session_of("switch_google_account", {{"email", "b@x.com"}});
  const std::size_t before = t.files_requests();

  CommandReply r = t.core.call("list_drive_files", {{"folderId", "folder-of-a"}, {"session", first}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, kSessionEnded);
  r = t.core.call("create_drive_folder", {{"name", "x"}, {"parentId", "folder-of-a"}, {"session", first}});
  EXPECT_EQ(r.value, kSessionEnded);
  EXPECT_EQ(t.files_requests(), before) << "nothing went out with the other account's tokens";

  // Without a session a call runs for whoever is signed in, as before.
  EXPECT_TRUE(t.core.call("list_drive_files", {{"folderId", "root"}}).ok);
}

TEST(SignInSessionTest, AnAnswerFromASessionThatEndedMeanwhileIsReplacedByTheRefusal) {
  struct Case {
    const char* what;
    int status;  // of the held listing's answer
  };
  for (const Case c : {Case{"an answer", 0}, Case{"a failure", 404}}) {
    SCOPED_TRACE(c.what);
    TwoAccounts t;
    const std::string first = t.session_of("get_auth_status");
    auto gate = std::make_shared<fakes::Gate>();
    t.fake().push_fault("GET /drive/v3/files", {.status = c.status, .body = "{}", .gate = gate});
    CommandReply listed;
    std::thread lister([&] {
      listed = t.core.call("list_drive_files", {{"folderId", "folder-of-a"}, {"session", first}});
    });
    ASSERT_TRUE(gate->wait_for_held(1));
    t.session_of("sign_out");
    gate->open();
    lister.join();
    EXPECT_FALSE(listed.ok);
    EXPECT_EQ(listed.value, kSessionEnded);
  }
}

}  // namespace
}  // namespace zephlane::auth
