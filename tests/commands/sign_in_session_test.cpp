// The sign-in session the status names, and the calls the page makes for one session.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "auth/auth_commands_support.h"

namespace zephlane::auth {
namespace {

using testing::SignInBench;

// The text a refused call answers: the OAuth error prefix followed by kSessionEndedMessage.
const std::string kSessionEnded = std::string("Lỗi xác thực Google OAuth: ") + kSessionEndedMessage;

// Two signed-in accounts, `a` active and named.
struct TwoAccounts : SignInBench {
  TwoAccounts() {
    add_account_tokens("a@x.com", "tok-a");
    add_account_tokens("b@x.com", "tok-b");
    set_registry({"a@x.com", {{"a@x.com", "A", std::nullopt}, {"b@x.com", "B", std::nullopt}}});
  }
  // Runs a command that must succeed and returns the session field of its answer, or empty text if
  // the field is missing.
  std::string session_of(const char* command, Json args = Json::object()) {
    CommandReply r = core.call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value;
    return r.value.value("session", "");
  }
  // Counts only requests to the exact files-listing path; per-item routes have longer paths and do
  // not count.
  std::size_t files_requests() {
    std::size_t n = 0;
    for (const auto& r : fake().requests()) n += r.path == "/drive/v3/files";
    return n;
  }
};

// A session stays the same across status reads and a token refresh, and across removing an account
// that is not active. It changes on a switch, a sign-out, and new tokens put in the cache.
TEST(SignInSessionTest, ChangesWhenTheTokensInUseChangeHandsOnly) {
  TwoAccounts t;
  const std::string start = t.session_of("get_auth_status");
  EXPECT_FALSE(start.empty());
  EXPECT_EQ(t.session_of("get_auth_status"), start) << "a status refresh";

  // An access token refreshed on the way keeps the session.
  t.core.clock->advance(std::chrono::hours(2));
  // Two hours on, the access token is refreshed during this call.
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

// A call whose session argument names an earlier session gets the session-ended text and sends no
// files request; a call without a session runs as usual.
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

// The listing is held at the fake Drive while the user signs out. An answer that succeeds still
// stands, but a 404 that arrives for the ended session is reported as the session-ended text.
TEST(SignInSessionTest, AFailureOfASessionThatEndedMeanwhileIsTheRefusalAndAnAnswerStands) {
  struct Case {
    const char* what;
    int status;  // of the held listing's answer
    bool ok;
  };
  for (const Case c : {Case{"an answer", 0, true}, Case{"a failure", 404, false}}) {
    SCOPED_TRACE(c.what);
    TwoAccounts t;
    const std::string first = t.session_of("get_auth_status");
    auto gate = std::make_shared<fakes::Gate>();
    // With status 0 the held listing goes on to succeed, as the case expects; the gate keeps it
    // waiting until opened.
    t.fake().push_fault("GET /drive/v3/files", {.status = c.status, .body = "{}", .gate = gate});
    CommandReply listed;
    std::thread lister([&] {
      listed = t.core.call("list_drive_files", {{"folderId", "folder-of-a"}, {"session", first}});
    });
    // Waits until the listing is parked at the gate, so the sign-out happens while the request is
    // out.
    ASSERT_TRUE(gate->wait_for_held(1));
    t.session_of("sign_out");
    gate->open();
    lister.join();
    EXPECT_EQ(listed.ok, c.ok) << listed.value;
    if (!c.ok) {
      EXPECT_EQ(listed.value, kSessionEnded);
    }
  }
}

// The commands that work on a selection hand their items to threads of their own. Seven items: the
// first six are held at their last request while the other account is made active; once released,
// those six are done with the first account's tokens and the seventh, not sent yet, is refused.
TEST(SignInSessionTest, ItemsOfACommandWhoseSessionEndsAreNeverSentWithTheNextAccountsTokens) {
  struct Case {
    const char* command;
    Json args;
    std::string (*held_route)(const std::string& id);
    const char* done_key;
  };
  // held_route names the route the gate holds for each item: the delete, the trash patch, the file
  // read for a link, or the delete of the user's own permission.
  const std::vector<Case> cases = {
      {"delete_drive_files",
       {{"permanent", true}},
       [](const std::string& id) { return "DELETE /drive/v3/files/" + id; },
       "deletedIds"},
      {"delete_drive_files",
       {{"permanent", false}},
       [](const std::string& id) { return "PATCH /drive/v3/files/" + id; },
       "deletedIds"},
      {"create_drive_share_links",
       {{"role", "reader"}},
       [](const std::string& id) { return "GET /drive/v3/files/" + id; },
       "links"},
      {"remove_shared_drive_files",
       {{"userEmail", "a@x.com"}},
       [](const std::string& id) { return "DELETE /drive/v3/files/" + id + "/permissions/own-" + id; },
       "deletedIds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    TwoAccounts t;
    const std::string first = t.session_of("get_auth_status");
    std::vector<std::string> ids;
    auto gate = std::make_shared<fakes::Gate>();
    for (int i = 1; i <= 7; ++i) {
      const std::string id = "item-" + std::to_string(i);
      ids.push_back(id);
      t.fake().put_item({.id = id,
                         .name = id,
                         .parents = {"root"},
                         .permissions = {{"own-" + id, "user", "writer", "a@x.com"},
                                         {"theirs-" + id, "user", "writer", "b@x.com"}}});
      // Only the first six routes are held, so the gate counts six items in flight before the
      // switch.
      if (i <= 6) t.fake().push_fault(c.held_route(id), {.gate = gate});
    }
    Json args = c.args;
    args["fileIds"] = ids;
    args["session"] = first;
    CommandReply answer;
    std::thread worker([&] { answer = t.core.call(c.command, args); });
    ASSERT_TRUE(gate->wait_for_held(6));
    t.session_of("switch_google_account", {{"email", "b@x.com"}});
    gate->open();
    worker.join();

    // No Drive files request may carry the second account's token, so item-7 was not sent after
    // the switch.
    for (const auto& r : t.fake().requests()) {
      if (r.path.starts_with("/drive/v3/files")) {
        EXPECT_NE(r.header("authorization"), "Bearer tok-b") << r.path;
      }
    }
    ASSERT_TRUE(answer.ok) << answer.value;
    std::set<std::string> done;
    for (const Json& d : answer.value[c.done_key])
      done.insert((d.is_object() ? d["fileId"] : d).get<std::string>());
    // The six held items finish under the first account; a done entry may be a plain id or an
    // object with fileId, so both shapes are read.
    EXPECT_EQ(done, std::set<std::string>(ids.begin(), ids.begin() + 6));
    EXPECT_EQ(answer.value["failed"], Json::array({"item-7: " + kSessionEnded}));
  }
}

// A status is built wholly for one session: one that changed while Google held the about request is
// built again for the session that followed.
TEST(SignInSessionTest, AStatusBuiltAcrossAnAccountChangeDescribesTheSessionItNames) {
  struct Case {
    const char* change;
    Json args;
    bool authenticated;
    Json user;
  };
  const std::vector<Case> cases = {
      {"sign_out", Json::object(), false, nullptr},  // of the only account
      {"switch_google_account", {{"email", "b@x.com"}}, true, "b@x.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TwoAccounts t;
    // For the sign-out case b is removed first, so a is the only account and signing out leaves
    // none.
    if (!c.authenticated) t.session_of("remove_google_account", {{"email", "b@x.com"}});
    t.session_of("get_auth_status");
    auto gate = std::make_shared<fakes::Gate>();
    t.fake().push_fault("GET /drive/v3/about", {.gate = gate});
    CommandReply late;
    // get_auth_status is held at its about request while the change runs, and its late answer must
    // name the session that followed the change.
    std::thread status([&] { late = t.core.call("get_auth_status"); });
    ASSERT_TRUE(gate->wait_for_held(1));
    const std::string after = t.session_of(c.change, c.args);
    gate->open();
    status.join();
    ASSERT_TRUE(late.ok) << late.value;
    EXPECT_EQ(late.value["session"], after);
    EXPECT_EQ(late.value["authenticated"], c.authenticated);
    EXPECT_EQ(late.value["userEmail"], c.user);
  }
}

TEST(SignInSessionTest, ASwitchToTheActiveAccountChangesNothing) {
  TwoAccounts t;
  const std::string session = t.session_of("get_auth_status");
  t.fill_listing_cache();
  const Json status = t.core.call("switch_google_account", {{"email", " A@X.com "}}).value;
  EXPECT_EQ(status["session"], session);
  EXPECT_EQ(status["userEmail"], "a@x.com");
  EXPECT_TRUE(t.listing_cached());
  EXPECT_NE(t.session_of("switch_google_account", {{"email", "b@x.com"}}), session);
}

}  // namespace
}  // namespace zephlane::auth
