// The request loop against the fake Google: sends, the refresh after a 401, back-off and the
// error texts, with a real token store and the fake's token endpoint.
#include <gtest/gtest.h>

#include "drive/drive_client.h"
#include "drive/drive_test_support.h"

namespace zephlane::drive {
namespace {

using namespace std::chrono_literals;
using testing::DriveFixture;
using testing::google_error_body;
using Ms = std::chrono::milliseconds;

const std::string kAbout = "GET /drive/v3/about";

// Returns the AppError that fn throws. If nothing is thrown, it records a test failure and returns
// an io error, so the checks after it still run.
AppError error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AppError& e) {
    return e;
  }
  ADD_FAILURE() << "no AppError thrown";
  return AppError::io("none");
}

fakes::Fault status(int code, std::string body = "") {
  return {.status = code, .body = std::move(body)};
}

// A valid stored token gives exactly one send, with no refresh and no wait.
TEST(RequestLoop, SendsTheStoredTokenOnceAndReturnsTheReadersValue) {
  DriveFixture f;
  f.sign_in();
  const Json about = f.get_about_json();
  EXPECT_EQ(about["user"]["emailAddress"], "test.user@example.com");
  const auto sent = f.requests_to("/drive/v3/about");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer good-token");
  EXPECT_EQ(f.refreshes(), 0u);
  EXPECT_TRUE(f.clock->sleeps().empty());
}

// Without stored tokens the call fails before any request, and that includes the token endpoint.
TEST(RequestLoop, NothingIsSentWithoutStoredTokens) {
  DriveFixture f;
  const AppError e = error_of([&] { f.get_about_json(); });
  EXPECT_EQ(e.display(), "Lỗi xác thực Google OAuth: Bạn chưa đăng nhập tài khoản Google Drive.");
  EXPECT_TRUE(f.fake.requests().empty());
}

// The stored token is used only while it has more than 60 s left.
TEST(RequestLoop, TokenWithinTheMarginIsRefreshedFirst) {
  struct Case {
    std::int64_t lifetime;
    std::size_t refreshes;
  };
  // A token with 60 s left is refreshed, one with 61 s is used as is, and an expired one is
  // refreshed. A refresh swaps in fake-access-1, the first token the fake's /token issues.
  for (const Case c : {Case{60, 1}, Case{61, 0}, Case{-5, 1}}) {
    SCOPED_TRACE(c.lifetime);
    DriveFixture f;
    f.sign_in("good-token", c.lifetime);
    f.get_about_json();
    EXPECT_EQ(f.refreshes(), c.refreshes);
    const auto sent = f.requests_to("/drive/v3/about");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), c.refreshes ? "Bearer fake-access-1" : "Bearer good-token");
  }
}

// The 401 leads to one refresh, and the resend follows with no recorded sleep.
TEST(RequestLoop, RejectedTokenIsRefreshedOnceAndTheResendGoesAtOnce) {
  DriveFixture f;
  f.sign_in("revoked-token");  // the fake knows only good-token and what /token issues
  f.get_about_json();
  const auto sent = f.requests_to("/drive/v3/about");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].status, 401);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer fake-access-1");
  EXPECT_EQ(f.refreshes(), 1u);
  EXPECT_TRUE(f.clock->sleeps().empty());
  // Later calls start from the refreshed, saved token.
  EXPECT_EQ(f.store->load_stored_tokens()->access_token, "fake-access-1");
}

// The resend after the refresh is also refused. That ends the call with Google's message, without
// a second refresh.
TEST(RequestLoop, SecondUnauthorizedEndsTheCallWithoutAnotherRefresh) {
  DriveFixture f;
  f.sign_in();
  const std::string body = google_error_body(401, "Invalid Credentials", "authError");
  f.fake.push_fault(kAbout, status(401, body));
  f.fake.push_fault(kAbout, status(401, body));
  const AppError e = error_of([&] { f.get_about_json(); });
  EXPECT_EQ(e.display(), "Lỗi Google Drive API (401): Invalid Credentials");
  EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 2u);
  EXPECT_EQ(f.refreshes(), 1u);
}

// The failed refresh ends the call as an Auth error carrying the token endpoint's status and body.
// The about request is not sent again.
TEST(RequestLoop, FailedRefreshEndsTheCallWithTheRefreshError) {
  DriveFixture f;
  f.sign_in("revoked-token");
  f.fake.push_token_answer(400, R"({"error":"invalid_grant"})");
  const AppError e = error_of([&] { f.get_about_json(); });
  EXPECT_EQ(e.kind(), AppErrorKind::Auth);
  EXPECT_EQ(e.payload(), R"(Làm mới token thất bại (400): {"error":"invalid_grant"})");
  EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 1u);
}

TEST(RequestLoop, ServerErrorsAreSentSixTimesWithGrowingWaits) {
  DriveFixture f;
  f.sign_in();
  // Seven faults are pushed, but only six are used, because the loop stops at six sends.
  for (int i = 0; i < 7; ++i)
    f.fake.push_fault(kAbout, status(503, google_error_body(503, "Backend Error", "backendError")));
  const AppError e = error_of([&] { f.get_about_json(); });
  EXPECT_EQ(e.display(), "Lỗi Google Drive API (503): Backend Error");
  EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 6u);
  // Five waits fall between six sends. Each wait is 7 ms above the series 350, 700, 1400, 2800,
  // 5600 ms, which doubles at each step.
  EXPECT_EQ(f.sleeps_ms(), (std::vector<Ms>{357ms, 707ms, 1407ms, 2807ms, 5607ms}));
}

// The 401 comes on the sixth send. The refresh still runs and its new token is saved, but no
// seventh send is made, and the 401 is the error.
TEST(RequestLoop, UnauthorizedOnTheLastSendIsRefreshedButNotResent) {
  DriveFixture f;
  f.sign_in();
  for (int i = 0; i < 5; ++i) f.fake.push_fault(kAbout, status(503));
  f.fake.push_fault(kAbout, status(401, google_error_body(401, "Invalid Credentials", "authError")));
  const AppError e = error_of([&] { f.get_about_json(); });
  EXPECT_EQ(e.status(), 401);
  EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 6u);
  EXPECT_EQ(f.refreshes(), 1u);
  EXPECT_EQ(f.store->load_stored_tokens()->access_token, "fake-access-1");
}

TEST(RequestLoop, UnauthorizedThenServerErrorsThenSuccess) {
  DriveFixture f;
  f.sign_in();
  // The 401 uses one of the six sends, so the four 500s leave exactly the last send to succeed.
  f.fake.push_fault(kAbout, status(401));
  for (int i = 0; i < 4; ++i) f.fake.push_fault(kAbout, status(500));
  EXPECT_NO_THROW(f.get_about_json());
  EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 6u);
  EXPECT_EQ(f.refreshes(), 1u);
  // Attempt indexes 1 to 4 failed with 500; the resend after the 401 went without a wait.
  EXPECT_EQ(f.sleeps_ms(), (std::vector<Ms>{707ms, 1407ms, 2807ms, 5607ms}));
}

// A 403 is retried only when its body names rateLimitExceeded or userRateLimitExceeded, whether in
// the message, as plain text or as a reason in errors[]. dailyLimitExceeded and other reasons are
// not retried. Of the other statuses, 408, 429, 500 and 502 to 504 are retried, while 400, 404,
// 409 and 501 are not.
TEST(RequestLoop, TransientAnswersAreRetriedOthersAreNot) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool retried;
  };
  const std::vector<Case> cases = {
      {"rate limit in JSON", 403,
       google_error_body(403, "User rate limit: rateLimitExceeded", "rateLimitExceeded"), true},
      {"user rate limit as text", 403, "userRateLimitExceeded", true},
      {"403 without a rate limit", 403,
       google_error_body(403, "The user does not have sufficient permissions.", "insufficientPermissions"),
       false},
      {"reason only in errors[]", 403, google_error_body(403, "Quota", "rateLimitExceeded"), true},
      {"user reason only in errors[]", 403, google_error_body(403, "Slow down", "userRateLimitExceeded"),
       true},
      {"another reason in errors[]", 403,
       google_error_body(403, "Daily Limit Exceeded", "dailyLimitExceeded"), false},
      {"408", 408, "", true},
      {"429", 429, "", true},
      {"500", 500, "", true},
      {"502", 502, "", true},
      {"503", 503, "", true},
      {"504", 504, "", true},
      {"400", 400, "", false},
      {"404", 404, "", false},
      {"409", 409, "", false},
      {"501", 501, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriveFixture f;
    f.sign_in();
    f.fake.push_fault(kAbout, status(c.status, c.body));
    // One fault, then the fake's normal answer, so a retried status costs one extra send and one
    // wait of 357 ms.
    if (c.retried) {
      EXPECT_NO_THROW(f.get_about_json());
      EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 2u);
      EXPECT_EQ(f.sleeps_ms(), std::vector<Ms>{357ms});
    } else {
      // A status that is not retried reaches the caller unchanged, after a single send and no
      // wait.
      EXPECT_EQ(error_of([&] { f.get_about_json(); }).status(), c.status);
      EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 1u);
      EXPECT_TRUE(f.clock->sleeps().empty());
    }
  }
}

// Google words its rate limits "User Rate Limit Exceeded" and "Rate Limit Exceeded": only the
// reasons in error.errors[] name them.
TEST(RequestLoop, GooglesRateLimitAnswersAreRetried) {
  for (const auto which : {fakes::RateLimit::PerUser, fakes::RateLimit::PerProject}) {
    DriveFixture f;
    f.sign_in();
    // Two rate-limit answers, then success: three sends with the first two waits of the series.
    for (int i = 0; i < 2; ++i) f.fake.push_fault(kAbout, fakes::rate_limit_fault(which));
    EXPECT_NO_THROW(f.get_about_json());
    EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 3u);
    EXPECT_EQ(f.sleeps_ms(), (std::vector<Ms>{357ms, 707ms}));

    // Still rate-limited after six sends: the error shows Google's message.
    for (int i = 0; i < 6; ++i) f.fake.push_fault(kAbout, fakes::rate_limit_fault(which));
    const AppError e = error_of([&] { f.get_about_json(); });
    EXPECT_EQ(e.display(), which == fakes::RateLimit::PerUser
                               ? "Lỗi Google Drive API (403): User Rate Limit Exceeded"
                               : "Lỗi Google Drive API (403): Rate Limit Exceeded");
  }
}

TEST(RequestLoop, GoogleErrorBodiesBecomeDriveApiTexts) {
  struct Case {
    int status;
    std::string body;
    std::string display;
  };
  // The text is error.message when the body has a string there. An empty body gives "HTTP" and the
  // status. Other bodies, such as plain text, a string error or a non-string message, are shown
  // whole. An invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD.
  const std::vector<Case> cases = {
      {404, google_error_body(404, "File not found: abc.", "notFound"),
       "Lỗi Google Drive API (404): File not found: abc."},
      {404, "", "Lỗi Google Drive API (404): HTTP 404"},
      {400, "Bad Request", "Lỗi Google Drive API (400): Bad Request"},
      {400, R"({"error":"invalid"})", R"(Lỗi Google Drive API (400): {"error":"invalid"})"},
      {400, R"({"error":{"message":7}})", R"(Lỗi Google Drive API (400): {"error":{"message":7}})"},
      {400, "bad \xff byte", "Lỗi Google Drive API (400): bad \xEF\xBF\xBD byte"},
      {403, google_error_body(403, "Vượt quá hạn mức", "forbidden"),
       "Lỗi Google Drive API (403): Vượt quá hạn mức"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    DriveFixture f;
    f.sign_in();
    f.fake.push_fault(kAbout, status(c.status, c.body));
    const AppError e = error_of([&] { f.get_about_json(); });
    EXPECT_EQ(e.kind(), AppErrorKind::DriveApi);
    EXPECT_EQ(e.display(), c.display);
  }
}

TEST(RequestLoop, UndecodableSuccessBodyFailsAtOnce) {
  DriveFixture f;
  f.sign_in();
  // A success status with a body that cannot be decoded is an Http error that names the URL. It is
  // not retried.
  f.fake.push_fault(kAbout, status(200, "<html>not json</html>"));
  const AppError e = error_of([&] { f.get_about_json(); });
  EXPECT_EQ(e.kind(), AppErrorKind::Http);
  EXPECT_EQ(e.payload(), "error decoding response body for url (" + f.fake.drive_api_url() + "/about)");
  EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 1u);
}

TEST(RequestLoop, AcceptedStatusCountsAsSuccess) {
  DriveFixture f;
  f.sign_in();
  // also_success = 404 makes the fake's 404 reach the reader as an answer instead of being thrown
  // as an error.
  f.fake.push_fault("DELETE /drive/v3/files/abc/permissions/p1", status(404));
  int seen = 0;
  send_with_retry(
      *f.client, *f.pool.meta,
      [&] {
        return http::Request{.method = "DELETE", .url = f.fake.drive_api_url() + "/files/abc/permissions/p1"};
      },
      [&](const http::Response& r) { seen = r.status; }, {}, SendOptions{.also_success = 404});
  EXPECT_EQ(seen, 404);
}

TEST(RequestLoop, ConnectionFailuresAreRetriedUntilTheSixthSend) {
  DriveFixture f;
  f.sign_in();
  // Nothing listens on the unused port, so every send fails to connect. The builder runs six
  // times, with five waits in between.
  const std::string url =
      "https://127.0.0.1:" + std::to_string(http::testing::unused_port()) + "/drive/v3/about";
  int sends = 0;
  const AppError e = error_of([&] {
    send_with_retry(
        *f.client, *f.pool.meta,
        [&] {
          ++sends;
          return http::Request{.url = url};
        },
        [](const http::Response&) {});
  });
  EXPECT_EQ(e.kind(), AppErrorKind::Http);
  EXPECT_TRUE(e.payload().starts_with("error trying to connect")) << e.payload();
  EXPECT_EQ(sends, 6);
  EXPECT_EQ(f.sleeps_ms().size(), 5u);
}

TEST(RequestLoop, TimedOutAndDroppedSendsAreRetried) {
  // The limit must leave every answer but the held one room, also under TSan on a loaded machine.
  DriveFixture f(http::ClientSettings{.total_timeout = Ms(5000)});
  f.sign_in();
  auto held = std::make_shared<fakes::Gate>();
  f.fake.push_fault(kAbout, {.gate = held});
  f.fake.push_fault(kAbout, {.close_without_answer = true});
  f.fake.push_fault(kAbout, {.close_without_answer = true});  // libcurl's own quiet retry takes one
  EXPECT_NO_THROW(f.get_about_json());
  // Opening the gate only after the call releases the answer the fake held back.
  held->open();
  // The count is a lower bound, because libcurl's own retry can absorb a dropped connection. The
  // first wait of 357 ms shows the timeout was handled like any failure that gets retried.
  EXPECT_GE(f.sleeps_ms().size(), 2u);
  EXPECT_EQ(f.sleeps_ms()[0], 357ms);
}

TEST(RequestLoop, StopRequestEndsTheCallAsCancelled) {
  DriveFixture f;
  f.sign_in();
  std::stop_source stop;
  const AppError e = error_of([&] {
    send_with_retry(
        *f.client, *f.pool.meta,
        [&] {
          // Stop is requested while the first request is built, so the call ends as Cancelled
          // without any wait.
          stop.request_stop();
          return http::Request{.url = f.fake.drive_api_url() + "/about"};
        },
        [](const http::Response&) {}, stop.get_token());
  });
  EXPECT_EQ(e.kind(), AppErrorKind::Cancelled);
  EXPECT_TRUE(f.clock->sleeps().empty());
}

TEST(RequestLoop, EverySendRebuildsTheRequest) {
  DriveFixture f;
  f.sign_in();
  f.fake.push_fault(kAbout, status(500));
  int built = 0;
  send_with_retry(
      *f.client, *f.pool.meta,
      [&] {
        // The builder runs for each send, so the resend after the 500 carries attempt 2.
        ++built;
        return http::Request{.url = f.fake.drive_api_url() + "/about",
                             .headers = {{"X-Attempt", std::to_string(built)}}};
      },
      [](const http::Response&) {});
  const auto sent = f.requests_to("/drive/v3/about");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("x-attempt"), "1");
  EXPECT_EQ(sent[1].header("x-attempt"), "2");
  // The builder sets no authorization header, yet the resend has one, so the loop adds the token
  // to each rebuilt request.
  EXPECT_EQ(sent[1].header("authorization"), "Bearer good-token");
}

}  // namespace
}  // namespace zephlane::drive
