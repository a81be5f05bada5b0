// The about lookup, through the commands that ask for the sign-in status: a status never waits
// on Google for long. While the about request is outstanding the status answers as the record
// reads for a failed about request (signed in, the stored accounts, no user and no quota) and the
// request goes on: tried again while Google cannot be reached, cut short and tried again when a
// server never answers. Its late answer is announced to the page and handed to the next status,
// which shows the user and registers the account as always.
#include <gtest/gtest.h>

#include <thread>

#include "auth/auth_commands_support.h"

namespace zephlane::auth {
namespace {

using namespace std::chrono_literals;
using testing::SignInBench;

// A status gives up after 5 s, far longer than an answer takes on a loaded machine; a run is
// never cut short here, and one that failed is tried again 50 ms later.
constexpr drive::AboutLookupOptions kQuick{.status_wait = 5s, .run_limit = 120s, .retry_pause = 50ms};
// A status gives up at once; a run is cut short after 5 s, well after its status gave up.
constexpr drive::AboutLookupOptions kCutShort{.status_wait = 500ms, .run_limit = 5s, .retry_pause = 50ms};

struct SignedIn : SignInBench {
  explicit SignedIn(drive::AboutLookupOptions options = kQuick) : SignInBench(true, options) {
    add_account_tokens("a@x.com", "tok-a");
    add_account_tokens("b@x.com", "tok-b");
    set_registry({"a@x.com", {{"a@x.com", "A", "https://p/A"}, {"b@x.com", "B", std::nullopt}}});
  }
  Json call(const std::string& command, Json args = Json::object()) {
    const CommandReply reply = core.call(command, std::move(args));
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value.dump();
    return reply.value;
  }
  std::size_t announcements() {
    std::size_t n = 0;
    for (const auto& [event, payload] : core.events->events()) n += event == drive::kAuthStatusChangedEvent;
    return n;
  }
  // Waits (at most 20 s) for the page's cue that the status has news.
  bool announced() {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      if (announcements() > 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

void expect_signed_in_without_user(const Json& status) {
  EXPECT_EQ(status["authenticated"], true);
  for (const char* key : {"userEmail", "userName", "userPhoto", "storageUsed", "storageLimit"}) {
    EXPECT_EQ(status[key], nullptr) << key;
  }
  EXPECT_EQ(status["accounts"], Json::parse(R"([{"email":"a@x.com","name":"A","photoUrl":"https://p/A"},)"
                                            R"({"email":"b@x.com","name":"B","photoUrl":null}])"));
}

TEST(StatusWithoutGoogle, AnAnswerThatComesLateReachesTheNextStatus) {
  SignedIn t;
  auto gate = std::make_shared<fakes::Gate>();
  t.fake().push_fault("GET /drive/v3/about", {.gate = gate});
  expect_signed_in_without_user(t.call("get_auth_status"));
  EXPECT_EQ(t.registry().accounts[0].name, "A") << "a status without the user registers nothing";
  EXPECT_EQ(t.announcements(), 0u);

  gate->open();
  ASSERT_TRUE(t.announced());
  const std::size_t asked = t.about_requests();
  const Json filled = t.call("get_auth_status");
  EXPECT_EQ(filled["userEmail"], "a@x.com");
  EXPECT_EQ(filled["storageUsed"], 1000);
  EXPECT_EQ(filled["storageLimit"], 5000);
  EXPECT_EQ(t.about_requests(), asked) << "the late answer is used, not asked again";
  EXPECT_EQ(t.registry().accounts[0].name, "User tok-a");
  EXPECT_EQ(t.call("get_auth_status")["userEmail"], "a@x.com");
  EXPECT_EQ(t.about_requests(), asked + 1) << "every other status asks Drive";
}

TEST(StatusWithoutGoogle, GoogleOutOfReachIsTriedAgainUntilItAnswers) {
  const struct {
    const char* name;
    std::function<void(fakes::FakeGoogle&, const std::shared_ptr<fakes::Gate>&)> fault;
  } cases[] = {
      {"busy",
       [](fakes::FakeGoogle& fake, const std::shared_ptr<fakes::Gate>&) {
         for (int i = 0; i < 6; ++i) fake.push_fault("GET /drive/v3/about", {.status = 503});
       }},
      // libcurl resends once on its own when a reused connection ends without an answer.
      {"dropped",
       [](fakes::FakeGoogle& fake, const std::shared_ptr<fakes::Gate>&) {
         for (int i = 0; i < 12; ++i) fake.push_fault("GET /drive/v3/about", {.close_without_answer = true});
       }},
      {"silent",
       [](fakes::FakeGoogle& fake, const std::shared_ptr<fakes::Gate>& gate) {
         fake.push_fault("GET /drive/v3/about", {.gate = gate});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignedIn t(kCutShort);
    auto gate = std::make_shared<fakes::Gate>();
    c.fault(t.fake(), gate);
    expect_signed_in_without_user(t.call("get_auth_status"));
    ASSERT_TRUE(t.announced());
    EXPECT_EQ(t.call("get_auth_status")["userEmail"], "a@x.com");
    gate->open();
  }
}

// A switch while the about request is held: the held answer belongs to the tokens no longer in
// use, so it is neither announced nor handed to a status.
TEST(StatusWithoutGoogle, AnAccountChangeEndsTheOldAnswer) {
  SignedIn t;
  auto gate = std::make_shared<fakes::Gate>();
  t.fake().push_fault("GET /drive/v3/about", {.gate = gate});
  expect_signed_in_without_user(t.call("get_auth_status"));
  EXPECT_EQ(t.call("switch_google_account", {{"email", "b@x.com"}})["userEmail"], "b@x.com");
  gate->open();
  EXPECT_EQ(t.call("get_auth_status")["userEmail"], "b@x.com");
  EXPECT_EQ(t.announcements(), 0u);
  EXPECT_EQ(t.registry().active_email, "b@x.com");
}

}  // namespace
}  // namespace zephlane::auth
