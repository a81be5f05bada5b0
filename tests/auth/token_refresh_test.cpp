/*
 * Tests refresh_access_token against a Google double behind a StoreHarness that holds the
 * database, the TokenStore, a clock and the double. keep_tokens seeds the current record, and
 * restarted() builds a fresh store on the same data so the tests can check what was really
 * written. The cases cover when a stored token is reused, how the refresh form is encoded, how the
 * answer's fields become the new record, which answers are rejected without touching the record,
 * missing prerequisites, a single request under concurrency, cancellation, the legacy entry,
 * keeping secrets out of the log, and the token_expires_at rule.
 */
#include "auth/token_refresh.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "auth/auth_test_support.h"
#include "core/logging.h"

namespace zephlane::auth {
namespace {

using testing::clock_now;
using testing::StoreHarness;
using testing::tokens;

struct RefreshHarness : StoreHarness {
  // Every refresh harness stores a client id and secret, so refreshes get past the client check.
  // Tests that need no client use a plain StoreHarness instead.
  RefreshHarness() { store_oauth_config(*db, {"client-id", "client-secret"}); }
  std::int64_t now() const { return clock_now(*clock); }
  // Counts only the requests the double saw on "/token", which is how the tests tell whether a
  // refresh went to the network.
  std::size_t token_requests() const {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path == "/token";
    return n;
  }
};

// Returns the AppError a refresh throws. If nothing is thrown, it records a test failure and
// returns an Io error so callers still receive a value.
AppError refresh_error(TokenStore& store, bool force) {
  try {
    refresh_access_token(store, force);
  } catch (const AppError& e) {
    return e;
  }
  ADD_FAILURE() << "refresh did not fail";
  return AppError::io("none");
}

TEST(TokenRefreshTest, StoredTokenIsUsedOnlyOutsideTheExpiryMarginUnlessForced) {
  struct Case {
    std::int64_t left;
    bool force;
    bool sends;
  };
  // 61 seconds left reuses the stored token, while 60 left already refreshes, so the margin is 60
  // seconds inclusive. A token already expired (-10) refreshes, and force refreshes even with 3600
  // left.
  for (const Case c :
       {Case{61, false, false}, Case{60, false, true}, Case{-10, false, true}, Case{3600, true, true}}) {
    RefreshHarness h;
    h.keep_tokens(tokens("stored", "ref-1", h.now() + c.left));
    const std::string got = refresh_access_token(*h.store, c.force);
    EXPECT_EQ(h.token_requests(), c.sends ? 1u : 0u) << c.left;
    EXPECT_EQ(got == "stored", !c.sends) << c.left;
    if (c.sends) {
      // The new token comes back from a freshly built store, so it was saved and not only cached.
      EXPECT_EQ(h.restarted()->load_stored_tokens()->access_token, got);  // saved, not only cached
    }
  }
}

TEST(TokenRefreshTest, SendsTheRefreshFormToTheTokenEndpoint) {
  RefreshHarness h;
  store_oauth_config(*h.db, {"id with space", "s&cret="});
  // expires_at 0 is long past, so the refresh happens without force.
  h.keep_tokens(tokens("stored", "1//ref/+", 0));
  refresh_access_token(*h.store, false);
  const auto requests = h.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  // Form encoding: a space becomes "+", "&" becomes %26, "=" %3D, "/" %2F, "+" %2B. The fields go
  // in the fixed order client_id, client_secret, refresh_token, grant_type.
  EXPECT_EQ(requests[0].body,
            "client_id=id+with+space&client_secret=s%26cret%3D&refresh_token=1%2F%2Fref%2F%2B&grant_type="
            "refresh_token");
}

TEST(TokenRefreshTest, AnswerBecomesTheNewRecord) {
  RefreshHarness h;
  const std::int64_t now = h.now();
  struct Case {
    const char* answer;
    StoredTokens expected;
  };
  // A missing or null expires_in gives now+3600. Values up to 60, including 0 and negative ones,
  // are raised to now+60, while 61 stays now+61. A missing or null refresh_token keeps "old".
  // token_type is copied when given, and scope is ignored.
  const Case cases[] = {
      {R"({"access_token":"n1","expires_in":3599,"token_type":"Bearer"})", tokens("n1", "old", now + 3599)},
      {R"({"access_token":"n2","refresh_token":"new-ref","expires_in":61})",
       tokens("n2", "new-ref", now + 61)},
      {R"({"access_token":"n3"})", tokens("n3", "old", now + 3600)},
      {R"({"access_token":"n4","expires_in":null,"refresh_token":null,"token_type":null})",
       tokens("n4", "old", now + 3600)},
      {R"({"access_token":"n5","expires_in":0})", tokens("n5", "old", now + 60)},
      {R"({"access_token":"n6","expires_in":30})", tokens("n6", "old", now + 60)},
      {R"({"access_token":"n7","expires_in":60})", tokens("n7", "old", now + 60)},
      {R"({"access_token":"n8","expires_in":-5,"token_type":"MAC","scope":"x"})",
       tokens("n8", "old", now + 60, "MAC")},
  };
  for (const auto& c : cases) {
    // Each case resets the record to expired with refresh token "old", so every answer is read
    // against the same starting point.
    h.keep_tokens(tokens("stored", "old", 0));
    h.fake.push_token_answer(200, c.answer);
    EXPECT_EQ(refresh_access_token(*h.store, false), c.expected.access_token) << c.answer;
    EXPECT_EQ(h.store->load_stored_tokens(), c.expected) << c.answer;
    EXPECT_EQ(h.restarted()->load_stored_tokens(), c.expected) << c.answer;
  }
}

TEST(TokenRefreshTest, RejectedAnswersLeaveTheRecordAlone) {
  RefreshHarness h;
  const auto before = tokens("stored", "old", 0);
  struct Case {
    int status;
    const char* body;
    AppErrorKind kind;
    const char* payload;
  };
  // A non-2xx status is an Auth error whose payload is a fixed text plus the status and the raw
  // body. A 200 whose JSON has a non-integer expires_in (3599.5, 1e3), one past int64 (2^63), no
  // access_token, a duplicate key, or no JSON at all is an Http error.
  const Case cases[] = {
      {400, R"({"error":"invalid_grant"})", AppErrorKind::Auth,
       R"(Làm mới token thất bại (400): {"error":"invalid_grant"})"},
      {503, "busy", AppErrorKind::Auth, "Làm mới token thất bại (503): busy"},
      {200, R"({"access_token":"n","expires_in":3599.5})", AppErrorKind::Http, nullptr},
      {200, R"({"access_token":"n","expires_in":1e3})", AppErrorKind::Http, nullptr},
      {200, R"({"access_token":"n","expires_in":9223372036854775808})", AppErrorKind::Http, nullptr},
      {200, R"({"expires_in":3600})", AppErrorKind::Http, nullptr},
      {200, R"({"access_token":"n","access_token":"m"})", AppErrorKind::Http, nullptr},
      {200, "<html>", AppErrorKind::Http, nullptr},
  };
  for (const auto& c : cases) {
    h.keep_tokens(before);
    h.fake.push_token_answer(c.status, c.body);
    const AppError e = refresh_error(*h.store, false);
    EXPECT_EQ(e.kind(), c.kind) << c.body;
    if (c.payload) {
      EXPECT_EQ(e.payload(), c.payload);
      // display() puts a fixed prefix in front of the payload.
      EXPECT_EQ(e.display(), std::string("Lỗi xác thực Google OAuth: ") + c.payload);
    }
    // In every rejected case the stored record stays as it was, both in this store and after a
    // restart.
    EXPECT_EQ(h.store->load_stored_tokens(), before) << c.body;
    EXPECT_EQ(h.restarted()->load_stored_tokens(), before) << c.body;
  }
}

TEST(TokenRefreshTest, MissingPiecesFailWithTheirTexts) {
  {
    RefreshHarness h;
    // With no record at all, the refresh fails with its own text before any request is made.
    EXPECT_EQ(refresh_error(*h.store, false).payload(), "Bạn chưa đăng nhập tài khoản Google Drive.");
  }
  {
    RefreshHarness h;
    h.keep_tokens(tokens("stored", std::nullopt, 0));
    EXPECT_EQ(refresh_error(*h.store, false).payload(),
              "Không có refresh token. Vui lòng đăng nhập lại Google Drive.");
  }
  // Only checked when the build has no built-in client. A plain StoreHarness stores no custom one,
  // so no client is configured at all.
  if (!builtin_oauth_client()) {
    StoreHarness h;  // no custom client, and this build has no built-in one
    h.keep_tokens(tokens("stored", "ref", 0));
    const AppError e = refresh_error(*h.store, true);
    EXPECT_EQ(e.kind(), AppErrorKind::Auth);
    EXPECT_EQ(e.payload(), "Chưa cấu hình Google OAuth Client ID.");
  }
  {
    RefreshHarness h;
    h.keep_tokens(tokens("stored", "ref", 0));
    // A second store on the same database and clock, whose token URL points at an unused local
    // port, so the request cannot connect and fails as Http.
    auto unreachable = std::make_shared<TokenStore>(
        h.db, h.dir.path(), h.store->http(), h.secrets, h.clock,
        "https://127.0.0.1:" + std::to_string(http::testing::unused_port()) + "/token");
    EXPECT_EQ(refresh_error(*unreachable, true).kind(), AppErrorKind::Http);
    // The lock was released: the next refresh gets through.
    h.fake.push_token_answer(200, R"({"access_token":"after"})");
    EXPECT_EQ(refresh_access_token(*h.store, true), "after");
  }
}

// Eight threads refresh the same expired token. The 200 ms delay keeps the first request in flight
// while the others wait, and they then find the new token instead of sending again; only one
// answer is queued.
TEST(TokenRefreshTest, ConcurrentRefreshesOfAnExpiredTokenSendOneRequest) {
  RefreshHarness h;
  h.keep_tokens(tokens("expired", "ref", h.now() - 1));
  h.fake.push_fault("POST /token", {.delay = std::chrono::milliseconds(200)});  // keep the others queued
  h.fake.push_token_answer(200, R"({"access_token":"shared","expires_in":3600})");
  std::vector<std::string> got(8);
  {
    std::vector<std::jthread> threads;
    // The jthreads join when the block ends, so every slot is filled before the checks.
    for (auto& slot : got) threads.emplace_back([&] { slot = refresh_access_token(*h.store, false); });
  }
  EXPECT_EQ(h.token_requests(), 1u);
  for (const auto& g : got) EXPECT_EQ(g, "shared");
}

// The token request is held for 20 s while a stop is requested after 100 ms. The refresh must end
// as Cancelled, keep the old record, and leave refresh_lock free; try_lock succeeding shows this,
// and the unlock hands it back.
TEST(TokenRefreshTest, StopEndsAHangingTokenRequestAndReleasesTheLock) {
  RefreshHarness h;
  const auto before = tokens("stored", "ref", 0);
  h.keep_tokens(before);
  h.fake.push_fault("POST /token", {.delay = std::chrono::seconds(20)});
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  try {
    refresh_access_token(*h.store, false, stop.get_token());
    FAIL() << "expected Cancelled";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Cancelled);
  }
  EXPECT_EQ(h.store->load_stored_tokens(), before);
  EXPECT_TRUE(h.store->refresh_lock().try_lock());
  h.store->refresh_lock().unlock();
}

// With no active account, the refreshed token is written to the legacy entry at fallback_path().
// Clearing the cache forces the read to go to storage.
TEST(TokenRefreshTest, RefreshWithoutActiveAccountWritesBackToTheLegacyEntry) {
  RefreshHarness h;
  h.keep_tokens(tokens("legacy", "ref", 0));
  h.fake.push_token_answer(200, R"({"access_token":"renewed"})");
  refresh_access_token(*h.store, false);
  h.store->clear_cached_tokens();
  EXPECT_EQ(h.store->read_tokens_entry(kLegacyTokensAccount, h.store->fallback_path())->access_token,
            "renewed");
}

TEST(TokenRefreshTest, NoTokenOrSecretReachesTheLog) {
  std::ostringstream out;
  log::LogConfig config;
  config.filter = *log::Filter::parse_strict("trace");
  config.color = false;
  // Logs everything at trace level without colour into `out` for both refreshes.
  log::install_for_tests(config, out);
  {
    RefreshHarness h;
    h.keep_tokens(tokens("secret-access-0", "secret-refresh-0", 0));
    h.fake.push_token_answer(200, R"({"access_token":"secret-access-1","refresh_token":"secret-refresh-1"})");
    refresh_access_token(*h.store, false);
    // The second, forced refresh gets a 400 whose body must not be logged either. "client-secret"
    // comes from the harness configuration.
    h.fake.push_token_answer(400, R"({"error":"secret-body"})");
    EXPECT_THROW(refresh_access_token(*h.store, true), AppError);
  }
  log::reset_for_tests();
  const std::string text = out.str();
  // Something about the refresh must be logged, so the absence checks are not met by an empty log.
  EXPECT_NE(text.find("refresh"), std::string::npos) << "the refresh should have logged something";
  for (const char* secret : {"secret-access", "secret-refresh", "client-secret", "secret-body"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
  }
}

TEST(TokenExpiryRuleTest, LifetimeRules) {
  struct Case {
    std::optional<std::int64_t> expires_in;
    std::int64_t expected;
  };
  // With now = 1,000,000: no lifetime gives +3600 (1,003,600). 0 and 60 both give +60. 61 gives
  // 1,000,061. INT64_MIN is treated like any value below 60 instead of wrapping, and INT64_MAX
  // saturates at INT64_MAX instead of overflowing.
  for (const Case c : {Case{std::nullopt, 1'003'600}, Case{0, 1'000'060}, Case{60, 1'000'060},
                       Case{61, 1'000'061}, Case{INT64_MIN, 1'000'060}, Case{INT64_MAX, INT64_MAX}}) {
    EXPECT_EQ(token_expires_at(1'000'000, c.expires_in), c.expected);
  }
}

}  // namespace
}  // namespace zephlane::auth
