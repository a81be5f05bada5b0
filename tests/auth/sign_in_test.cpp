// The loopback sign-in end to end: the real listener, a stand-in browser that follows the fake
// Google's consent redirect over HTTPS back to our loopback callback, the code exchange at the
// fake's token endpoint, and the status with its account registration.
#include "auth/sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/auth_commands_support.h"
#include "auth/stand_in_browser.h"
#include "commands/account_commands.h"
#include "core/logging.h"

namespace zephlane::auth {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using testing::StandInBrowser;

// Returns the raw, still percent-encoded value of the first `name` parameter that follows a "?" or
// "&" in `url`, cut at the next "&" or "#", or "" when there is none; for example
// query_value("x?a=1&state=ab#f", "state") gives "ab".
std::string query_value(const std::string& url, const std::string& name) {
  const std::regex pattern("[?&]" + name + "=([^&#]*)");
  std::smatch m;
  return std::regex_search(url, m, pattern) ? m[1].str() : std::string();
}

// Reads the loopback port out of the percent-encoded redirect_uri in the consent address, so raw
// requests can reach the same listener the sign-in opened; "...127.0.0.1%3A53122%2Fcallback..."
// gives 53122, and 0 comes back when the pattern is absent.
int port_of(const std::string& auth_url) {
  // redirect_uri=http%3A%2F%2F127.0.0.1%3A<port>%2Fcallback
  const std::regex pattern("127\\.0\\.0\\.1%3A([0-9]+)%2Fcallback");
  std::smatch m;
  return std::regex_search(auth_url, m, pattern) ? std::stoi(m[1].str()) : 0;
}

// Sends `request` to the listener and reads until it closes; "" when it closed without answering.
std::string raw_exchange(int port, const std::string& request) {
  // Opens a new IPv4 TCP socket for each exchange; the socket is closed on every path, including a
  // failed connect.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  // A refused connect leaves `answer` empty, so it reads the same as "closed without answering".
  // MSG_NOSIGNAL on the send turns a peer that has already hung up into an error return instead of
  // a SIGPIPE that would end the test process.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Holds every byte received until the listener closed its side (recv returned 0) or recv failed.
  return answer;
}

// Each test gets a new bench whose core sends every address it opens to `browser` and takes its
// four endpoints from the bench's Google double.
class SignInTest : public ::testing::Test {
 protected:
  // The members `browser` and `bench` are built before this body runs, so both can be wired here.
  // The double is also given the same client id that testing::kClientId names.
  SignInTest() {
    core().state->url_opener = browser;
    core().state->endpoints = {fake().auth_url(), fake().token_url(), fake().drive_api_url(),
                               fake().upload_api_url()};
    fake().set_oauth_client_id(testing::kClientId);
  }
  zephlane::testing::CoreFixture& core() { return bench.core; }
  fakes::FakeGoogle& fake() { return bench.fake(); }

  // The sign-in's error text, or "" when it succeeded.
  std::string sign_in_error(std::chrono::milliseconds wait = 10s) {
    // Only AppError is turned into text, so table-driven cases can compare error strings directly;
    // any other exception still fails the test.
    try {
      start_oauth_login(*core().state, {.wait = wait});
      return "";
    } catch (const AppError& e) {
      return e.payload();
    }
  }

  // Declared before `bench`, so it is built first. Tests that need a different browser make their
  // own and swap url_opener, and this one then stays idle.
  std::shared_ptr<StandInBrowser> browser = std::make_shared<StandInBrowser>();
  testing::SignInBench bench;
};

// Base64url without padding gives 4 characters per 3 bytes, so 48 bytes become 64 characters and
// 24 bytes become 32. The pattern has no "=", which also rules padding out.
TEST(SignInPieces, TokensAndChallengeAreBase64UrlOfTheRightLength) {
  const std::regex url_safe("[A-Za-z0-9_-]+");
  EXPECT_EQ(random_url_token(48).size(), 64u);
  EXPECT_EQ(random_url_token(24).size(), 32u);
  EXPECT_TRUE(std::regex_match(random_url_token(48), url_safe));
  // Two separate 24-byte tokens must differ, which shows the bytes are drawn fresh on each call.
  EXPECT_NE(random_url_token(24), random_url_token(24));
  // SHA-256("abc") is the standard's first example digest, ba7816bf...f20015ad.
  EXPECT_EQ(pkce_challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

// Pins the exact byte lengths of every fixed page and constant, so any edit to their text shows up
// here.
TEST(SignInPieces, PagesHaveTheirExactSizes) {
  EXPECT_EQ(success_page().size(), 716u);
  EXPECT_EQ(missing_permission_page().size(), 853u);
  EXPECT_EQ(refusal_page("").size(), 400u);
  EXPECT_EQ(kStatePage.size(), 70u);
  EXPECT_EQ(kFaviconAnswer.size(), 64u);
  EXPECT_EQ(std::string_view(kSignInScope).size(), 133u);
  // The five characters <, b, >, &, ', " are not counted raw: refusal_page("") is 400 bytes, and
  // the escaped reason "&lt;b&gt;&amp;&#39;&quot;" is 25 bytes, so the page must be 425 bytes
  // long.
  EXPECT_EQ(refusal_page("<b>&'\"").size(), 400u + std::string_view("&lt;b&gt;&amp;&#39;&quot;").size());
  EXPECT_THAT(refusal_page("<script>x</script>"), Not(HasSubstr("<script>")));
}

TEST(SignInPieces, CallbackQueryReading) {
  // For "code", the second value wins and %2B decodes to "+". In state "s+t" the "+" reads as a
  // space. The "x" parameter and the empty segment between "&&" are ignored. "error" with no "="
  // and the empty "scope=" both give "".
  const CallbackValues v = callback_values("/callback?code=a&code=b%2Bc&state=s+t&x=1&&error&scope=");
  EXPECT_EQ(v.code, "b+c");  // the last one wins
  EXPECT_EQ(v.state, "s t");
  EXPECT_EQ(v.error, "");
  EXPECT_EQ(v.scope, "");
  // The target is the second word of the first request line. A line with only a method falls back
  // to "/".
  EXPECT_EQ(request_target("GET /callback?x HTTP/1.1\r\nHost: h\r\n"), "/callback?x");
  EXPECT_EQ(request_target("GET\r\n"), "/");
  // A target that does not begin with "/" is refused with an AppError instead of being read as a
  // callback.
  EXPECT_THROW(callback_values("evil.example/"), AppError);
}

// Runs the whole flow through the command dispatcher. The listing cache is filled first, so the
// check at the end shows that a sign-in drops it.
TEST_F(SignInTest, CommandSignsInThroughTheBrowserAndRegistersTheAccount) {
  fake().push_sign_in({.about = testing::drive_about("a@example.com", "Alice")});
  bench.fill_listing_cache();

  const CommandReply reply = core().call("start_oauth_login");

  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["userEmail"], "a@example.com");
  EXPECT_EQ(reply.value["authenticated"], true);
  const auto answers = browser->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].body, success_page());
  EXPECT_EQ(bench.registry().active_email, "a@example.com");
  const auto saved = bench.store().read_tokens_entry(token_account_name("a@example.com"),
                                                     bench.account_file("a@example.com"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->refresh_token, "fake-refresh-for-" + saved->access_token);
  // The expiry is kept in whole seconds: the clock's wall_ms() divided by 1000, plus 3599.
  EXPECT_EQ(saved->expires_at, core().clock->wall_ms() / 1000 + 3599);
  EXPECT_FALSE(bench.listing_cached());

  // The pattern fixes the order of the parameters, the "+" between the three scopes, a
  // 43-character challenge and a 32-character state. 43 is the unpadded base64url length of a
  // 32-byte SHA-256 digest. The final "$" means nothing may follow the state.
  const std::string url = browser->opened().at(0);
  const std::regex query(
      "\\?client_id=([^&]+)&redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A[0-9]+%2Fcallback&response_type=code"
      "&scope=https%3A%2F%2Fwww\\.googleapis\\.com%2Fauth%2Fdrive\\+https%3A%2F%2Fwww\\.googleapis\\.com%"
      "2Fauth%"
      "2Fuserinfo\\.email\\+https%3A%2F%2Fwww\\.googleapis\\.com%2Fauth%2Fuserinfo\\.profile&access_type="
      "offline"
      "&prompt=consent&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256&state=[A-Za-z0-9_-]{32}$");
  EXPECT_TRUE(std::regex_search(url, query)) << url;
  // rfind with a start position of 0 tests for a prefix: the address must begin with the consent
  // endpoint followed by "?".
  EXPECT_EQ(url.rfind(fake().auth_url() + "?", 0), 0u);
}

// The double hands out its queued sign-ins in order, so the first sign-in becomes Alice and the
// second becomes Bob.
TEST_F(SignInTest, TwoAccountsOneAfterTheOtherKeepTheirOwnTokens) {
  fake().push_sign_in({.about = testing::drive_about("a@example.com", "Alice")});
  fake().push_sign_in({.about = testing::drive_about("b@example.com", "Bob")});

  ASSERT_EQ(sign_in_error(), "");
  // Called directly rather than through sign_in_error, so the returned AuthStatus can be
  // inspected; a throw here fails the test.
  const AuthStatus second = start_oauth_login(*core().state, {.wait = 10s});

  EXPECT_EQ(second.user_email, "b@example.com");
  const AccountsRegistry registry = bench.registry();
  // Accounts are listed in the order they signed in, and the latest one becomes active.
  ASSERT_EQ(registry.accounts.size(), 2u);
  EXPECT_EQ(registry.accounts[0].email, "a@example.com");
  EXPECT_EQ(registry.accounts[1].email, "b@example.com");
  EXPECT_EQ(registry.active_email, "b@example.com");
  const auto a = bench.store().read_tokens_entry(token_account_name("a@example.com"),
                                                 bench.account_file("a@example.com"));
  const auto b = bench.store().read_tokens_entry(token_account_name("b@example.com"),
                                                 bench.account_file("b@example.com"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->access_token, b->access_token);
  // The in-memory access token belongs to the active account, not to the first one.
  EXPECT_EQ(bench.cached_access(), b->access_token);
}

std::string replace_param(std::string url, const std::string& name, const std::string& value) {
  // "$1" keeps the "name=" prefix of every match and swaps only the value. The new value goes in
  // verbatim, so callers pass it already percent-encoded.
  return std::regex_replace(url, std::regex("([?&]" + name + "=)[^&#]*"), "$1" + value);
}
std::string drop_param(std::string url, const std::string& name) {
  // Removes only occurrences introduced by "&". A parameter that comes right after "?" is left in
  // place.
  return std::regex_replace(url, std::regex("&" + name + "=[^&#]*"), "");
}

// One consent outcome: what the double's consent screen reports, how the browser rewrites the
// redirect before following it, the page the callback must answer, and the error text the sign-in
// must fail with.
struct RedirectCase {
  const char* name;
  const char* google_error;  // what the fake's consent screen answers
  std::function<std::string(std::string)> tamper;
  int page_status;
  std::string page;
  std::string error;
};

// Every case uses a new browser, so its answers never mix with the other cases, and queues exactly
// one sign-in on the shared double.
TEST_F(SignInTest, RedirectOutcomes) {
  const auto keep = [](std::string l) { return l; };
  const std::vector<RedirectCase> cases = {
      {"wrong state", "", [](std::string l) { return replace_param(l, "state", "forged"); }, 400,
       std::string(kStatePage), kStateMismatchText},
      // An error only counts when it comes with our own state.
      {"error with a wrong state", "access_denied",
       [](std::string l) { return replace_param(l, "state", "forged"); }, 400, std::string(kStatePage),
       kStateMismatchText},
      {"error without a state", "access_denied", [](std::string l) { return drop_param(l, "state"); }, 400,
       std::string(kStatePage), kStateMismatchText},
      {"error with the right state", "access_denied", keep, 400, refusal_page("access_denied"),
       std::string(kRefusedPrefix) + "access_denied"},
      {"echoed error is escaped", "access_denied",
       [](std::string l) { return replace_param(l, "error", "%3Cimg%20src%3Dx%3E"); }, 400,
       refusal_page("<img src=x>"), std::string(kRefusedPrefix) + "<img src=x>"},
      {"no Drive scope granted", "",
       [](std::string l) {
         // Leaves only the userinfo.email scope in the redirect, so the callback sees a grant
         // without Drive.
         return replace_param(l, "scope", "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.email");
       },
       400, missing_permission_page(), kMissingDriveText},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = std::make_shared<StandInBrowser>();
    b->tamper_location = c.tamper;
    core().state->url_opener = b;
    fake().push_sign_in({.about = testing::drive_about("a@example.com", "Alice"), .error = c.google_error});

    // In every case the sign-in fails with the text the row expects; none of the rows succeeds.
    EXPECT_EQ(sign_in_error(), c.error);
    const auto answers = b->answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.page_status);
    EXPECT_EQ(answers[0].body, c.page);
    // No page may contain a raw "<img", including the one that echoes an escaped error back.
    EXPECT_THAT(answers[0].body, Not(HasSubstr("<img")));
    // After any refused redirect, no access token is left in the cache.
    EXPECT_EQ(bench.cached_access(), std::nullopt);
  }
}

// The challenge is swapped before the browser reaches consent. Consent and callback then go
// through, and the exchange fails when the verifier the app sends does not match what the double
// recorded. The double's 400 body is added after the failure prefix.
TEST_F(SignInTest, AVerifierThatDoesNotMatchTheChallengeIsRefusedAtTheExchange) {
  browser->tamper_auth_url = [](std::string u) {
    return replace_param(u, "code_challenge", pkce_challenge("some-other-verifier"));
  };
  EXPECT_EQ(sign_in_error(),
            std::string(kExchangeFailedPrefix) +
                "400): {\"error\":\"invalid_grant\",\"error_description\":\"Invalid code verifier.\"}");
  EXPECT_EQ(bench.cached_access(), std::nullopt);
  // A failed exchange registers no account.
  EXPECT_TRUE(bench.registry().accounts.empty());
}

// The listener's own handling of what reaches it, driven byte for byte.
struct RawCase {
  const char* name;
  // Requests in order, given the expected state; the last one may end the sign-in.
  std::function<std::vector<std::string>(const std::string& state)> requests;
  std::vector<std::string> answers;  // what each request got back ("" : closed unanswered)
  std::string error;
};

// The browser's behaviour is replaced by byte-level requests sent straight to the listener. Each
// answer is the full HTTP text, or "" when the listener closed without answering.
TEST_F(SignInTest, ListenerRequests) {
  // The exact response bytes for a 400 state page, compared with what raw_exchange reads back.
  const std::string state_answer = http_answer(400, kStatePage);
  const std::string timeout = kTimeoutText;
  const std::vector<RawCase> cases = {
      {"favicon, then a bare root",
       [](const std::string&) {
         // The favicon is answered and the listener keeps waiting. A bare root carries no state,
         // so it ends the sign-in with the mismatch text.
         return std::vector<std::string>{"GET /favicon.ico HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n"};
       },
       {std::string(kFaviconAnswer), state_answer},
       kStateMismatchText},
      {"empty first line reads as the root",
       [](const std::string&) { return std::vector<std::string>{"\r\n\r\n"}; },
       {state_answer},
       kStateMismatchText},
      {"a target that leaves the loopback host",
       [](const std::string&) { return std::vector<std::string>{"GET @evil.example/ HTTP/1.1\r\n\r\n"}; },
       {""},
       std::string(kBadCallbackPrefix) + "invalid IPv4 address"},
      {"right state without a code keeps waiting until the time is up",
       [](const std::string& s) {
         // A callback with the right state but no code is closed unanswered and does not end the
         // sign-in. The listener still answers the favicon request that follows, and the sign-in
         // ends only when the wait runs out.
         return std::vector<std::string>{"GET /callback?state=" + s + " HTTP/1.1\r\n\r\n",
                                         "GET /favicon.ico HTTP/1.1\r\n\r\n"};
       },
       {"", std::string(kFaviconAnswer)},
       timeout},
      {"only the first 8192 bytes count",
       [](const std::string& s) {
         // The request is padded with "p" to exactly 8192 bytes, so the trailing "&state=forged"
         // falls past the cut. Only the right state and error=late are read, which gives a refusal
         // rather than a mismatch.
         std::string head = "GET /callback?error=late&state=" + s + "&pad=";
         head += std::string(8192 - head.size(), 'p');
         return std::vector<std::string>{head + "&state=forged HTTP/1.1\r\n\r\n"};
       },
       {http_answer(400, refusal_page("late"))},
       std::string(kRefusedPrefix) + "late"},
      {"nothing at all", [](const std::string&) { return std::vector<std::string>{}; }, {}, timeout},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = std::make_shared<StandInBrowser>();
    // Runs on the browser's worker thread. It passes each request builder the state taken from the
    // consent address, sends the requests in order to the listener's port, and records each
    // answer.
    b->behaviour = [requests = c.requests](StandInBrowser& self, const std::string& url) {
      for (const std::string& request : requests(query_value(url, "state"))) {
        self.record_raw(raw_exchange(port_of(url), request));
      }
    };
    core().state->url_opener = b;

    // Cases that must time out get only 500 ms, so the test stays short. The others have a 10 s
    // ceiling.
    EXPECT_EQ(sign_in_error(c.error == timeout ? 500ms : 10s), c.error);
    // raw_answers() joins the worker first, so every request has finished before the comparison.
    EXPECT_EQ(b->raw_answers(), c.answers);
    EXPECT_EQ(bench.cached_access(), std::nullopt);
  }
}

TEST_F(SignInTest, NoTokenCodeOrSecretReachesTheLog) {
  std::ostringstream warnings, out;
  // A client secret is stored in the database, so the code exchange has one it could log.
  store_oauth_config(*core().db, {testing::kClientId, "client-secret-7f3a"});
  // Routes all log output at "trace" into `out` for the length of the sign-in.
  log::install_for_tests(log::config_from_env("trace", "1", warnings), out);
  fake().push_sign_in({.about = testing::drive_about("a@example.com", "Alice")});
  const std::string error = sign_in_error();
  // The logger is reset before any ASSERT, so a failed assertion cannot return early and leave the
  // test logger installed.
  log::reset_for_tests();

  ASSERT_EQ(error, "");
  const auto tokens = bench.store().cached_tokens();
  ASSERT_TRUE(tokens);
  const std::string url = browser->opened().at(0);
  const std::string log = out.str();
  // The log must mention the sign-in, so the absence checks below cannot pass just because nothing
  // was written.
  EXPECT_THAT(log, HasSubstr("sign-in"));
  // "fake-code-" is the prefix of the codes the double issues, so it catches any authorization
  // code. State and challenge are taken raw from the opened address.
  for (const std::string& secret :
       {tokens->access_token, *tokens->refresh_token, std::string("fake-code-"),
        std::string("client-secret-7f3a"), query_value(url, "state"), query_value(url, "code_challenge")}) {
    EXPECT_THAT(log, Not(HasSubstr(secret)));
  }
}

}  // namespace
}  // namespace zephlane::auth
