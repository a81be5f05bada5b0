// The request contract, the same for both backends: one Caddy in front of the fake Google speaks
// HTTP/2 to the libcurl client and HTTP/3 to the QUIC client, and every case must come out alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/client_pool.h"
#include "http/http_client.h"
#include "http_test_support.h"
#include "support/caddy_proxy.h"

namespace zephlane::http {
namespace {

using fakes::FakeGoogle;
using zephlane::testing::CaddyProxy;

// A fixed token to look for in the fake's log.
constexpr const char* kBearer = "Bearer backend-token-0815";

// One row per protocol; the instantiation at the end makes one suite of each.
struct Backend {
  const char* name;
  bool http3;
  const char* version;  // Response::http_version
  const char* logged;   // the protocol Caddy tells the fake
  const char* agent;    // the pool's user agent for this kind of client
};

class HttpBackends : public ::testing::TestWithParam<Backend> {
 protected:
  // Every test gets its own fake and its own Caddy proxying to the fake's port, with HTTP/3 served
  // over UDP.
  HttpBackends() : caddy_(fake_.port(), CaddyProxy::Udp::Http3) {}

  // Built from the pool's settings for the protocol, so the user agent is the pool's, with roots
  // that trust this Caddy's certificate.
  std::shared_ptr<HttpClient> client(const CaddyProxy& caddy) const {
    const auto roots = zephlane::testing::caddy_roots(caddy);
    return HttpClient::build(GetParam().http3 ? h3_client_settings(roots) : h2_client_settings(roots));
  }

  // A fresh client for each call, against the fixture's Caddy.
  HttpError send_expecting_error(const Request& request) {
    return testing::send_expecting_error(*client(caddy_), request);
  }

  // Declared before caddy_, so the fake is built first and its port exists when the Caddy is
  // constructed.
  FakeGoogle fake_;
  CaddyProxy caddy_;
};

// Every case goes to the echo route with three X-Order headers. The fake must log the method, the
// exact body, no content type, the backend's agent, and the headers in the order sent (3, 1, 2,
// not sorted). accept_encoding false must leave gzip out of accept-encoding.
TEST_P(HttpBackends, MethodBodyAndHeadersArriveExactly) {
  auto c = client(caddy_);
  const std::string payload((1 << 20) + 1000, 'p');
  std::size_t pulled = 0;
  struct Case {
    const char* name;
    Request request;
    std::string body;
    bool encodings_offered = true;
  };
  const std::vector<Case> cases = {
      {"GET", {.method = "GET"}, ""},
      {"GET asking for no content encoding", {.method = "GET", .accept_encoding = false}, "", false},
      {"DELETE", {.method = "DELETE"}, ""},
      {"PUT without body", {.method = "PUT"}, ""},
      {"POST from memory", {.method = "POST", .body = payload}, payload},
      {"PUT from a source",
       {.method = "PUT",
        .body_source = BodySource{.size = payload.size(),
                                  .read =
                                      [&](std::span<char> buffer) {
                                        // Fills with 'p' like the payload so the logged body
                                        // compares equal; `pulled` is shared, so this source can
                                        // be read through only once.
                                        const std::size_t n =
                                            std::min(buffer.size(), payload.size() - pulled);
                                        std::fill_n(buffer.data(), n, 'p');
                                        pulled += n;
                                        return n;
                                      }}},
       payload},
  };
  // Taken by copy because url, headers and on_headers are set on each case before sending.
  for (auto k : cases) {
    SCOPED_TRACE(k.name);
    fake_.clear_requests();
    k.request.url = caddy_.base_url() + "/upload/drive/v3/echo";
    k.request.headers = {{"X-Order", "3"}, {"X-Order", "1"}, {"X-Order", "2"}};
    int headers_seen = 0;
    k.request.on_headers = [&](int, const HeaderList&) { ++headers_seen; };
    const Response response = c->send(k.request);
    EXPECT_EQ(response.http_version, GetParam().version);
    EXPECT_EQ(headers_seen, 1);

    const auto log = fake_.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].client_protocol, GetParam().logged);
    EXPECT_EQ(log[0].method, k.request.method);
    EXPECT_EQ(log[0].body, k.body);
    EXPECT_EQ(log[0].header("content-type"), "");
    EXPECT_EQ(log[0].header("user-agent"), GetParam().agent);
    EXPECT_EQ(log[0].header("accept-encoding").find("gzip") != std::string::npos, k.encodings_offered);
    std::vector<std::string> order;
    for (const auto& [name, value] : log[0].headers) {
      if (name == "x-order") order.push_back(value);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"3", "1", "2"}));
  }
  // A header that could smuggle another one never leaves.
  fake_.clear_requests();
  // A CR LF in a header value fails the send before anything reaches the fake, so its log stays
  // empty.
  EXPECT_EQ(send_expecting_error({.url = caddy_.base_url() + "/drive/v3/about",
                                  .headers = {{"X-Bad", "a\r\nAuthorization: x"}}})
                .kind(),
            ErrorKind::Other);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_P(HttpBackends, RedirectsFollowUpToTenUnlessToldNot) {
  auto c = client(caddy_);
  // chain(n) makes /hop/0 lead to /hop/1 and so on, with the last hop going to the about route.
  // chain(3) sets /hop/0 to /hop/1, /hop/1 to /hop/2 and /hop/2 to /drive/v3/about. Ten hops are
  // followed to a 200; eleven fail.
  auto chain = [&](int hops) {
    fake_.clear_faults();
    for (int i = 0; i < hops; ++i) {
      const std::string next = i + 1 < hops ? "/hop/" + std::to_string(i + 1) : "/drive/v3/about";
      fake_.push_fault("GET /hop/" + std::to_string(i),
                       {.status = 302, .body = "moved", .headers = {{"Location", next}, {"X-Hop", "yes"}}});
    }
  };
  const HeaderList bearer = {{"Authorization", kBearer}};

  chain(1);
  // Not following hands back the 302 itself, with its Location and body.
  const Response kept =
      c->send({.url = caddy_.base_url() + "/hop/0", .headers = bearer, .follow_redirects = false});
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.header("location"), "/drive/v3/about");
  EXPECT_EQ(kept.body, "moved");

  chain(10);
  const Response followed = c->send({.url = caddy_.base_url() + "/hop/0", .headers = bearer});
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.effective_url, caddy_.base_url() + "/drive/v3/about");
  EXPECT_FALSE(followed.header("x-hop")) << "headers are the last answer's";

  chain(11);
  EXPECT_EQ(send_expecting_error({.url = caddy_.base_url() + "/hop/0", .headers = bearer}).kind(),
            ErrorKind::Other);
}

// Another port is another origin: the token stays behind, whichever protocol carries it.
TEST_P(HttpBackends, ABearerTokenNeverFollowsARedirectToAnotherOrigin) {
  // A second Caddy on another port. The client trusts both certificates, so at the second hop only
  // the token can differ.
  CaddyProxy other(fake_.port(), CaddyProxy::Udp::Http3);
  const auto roots = [&] {
    auto both = zephlane::testing::caddy_roots(caddy_);
    for (auto& root : zephlane::testing::caddy_roots(other)) both.push_back(root);
    return both;
  }();
  auto c = HttpClient::build(GetParam().http3 ? h3_client_settings(roots) : h2_client_settings(roots));
  struct Case {
    const char* name;
    std::string location;
    bool token_expected;
  };
  const std::vector<Case> cases = {
      {"same origin", caddy_.base_url() + "/drive/v3/about", true},
      {"other port", other.base_url() + "/drive/v3/about", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fake_.clear_requests();
    fake_.push_fault("GET /jump", {.status = 302, .headers = {{"Location", k.location}}});
    // The result is not checked; the fake's log holds the first request and the one at the
    // redirect target.
    c->send({.url = caddy_.base_url() + "/jump", .headers = {{"Authorization", kBearer}}});
    const auto log = fake_.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("authorization"), kBearer);
    EXPECT_EQ(log[1].path, "/drive/v3/about");
    EXPECT_EQ(log[1].client_protocol, GetParam().logged);
    EXPECT_EQ(log[1].header("authorization"), k.token_expected ? kBearer : "");
  }
}

TEST_P(HttpBackends, ABodyThatIsNotWhatItsEncodingSaysFailsToDecode) {
  // The fake sends a body its Content-Encoding does not describe, and both backends must report a
  // Decode error.
  fake_.push_fault("GET /drive/v3/about", {.corrupt_encoding = true});
  EXPECT_EQ(send_expecting_error(
                {.url = caddy_.base_url() + "/drive/v3/about", .headers = {{"Authorization", kBearer}}})
                .kind(),
            ErrorKind::Decode);
}

// A stall is the same time-out before and after the answer began; the error tells which, since
// only one before it says the server could not be reached. The stall limit is far above what the
// way to the first byte takes on a loaded machine; the fake stalls until the client gave up.
TEST_P(HttpBackends, AStallSaysWhetherTheAnswerHadBegun) {
  // 100000 bytes, so a cut after 1000 leaves the answer unfinished.
  fake_.seed_file_content("big", std::string(100000, 'x'));
  const auto roots = zephlane::testing::caddy_roots(caddy_);
  ClientSettings settings = GetParam().http3 ? h3_client_settings(roots) : h2_client_settings(roots);
  // Four seconds without progress ends the send.
  settings.stall_timeout = std::chrono::seconds(4);
  // The gate holds the first case's request before any answer; it is opened at the end to let that
  // request go.
  auto held = std::make_shared<fakes::Gate>();
  const struct {
    const char* name;
    fakes::Fault fault;
    bool answered;
  } cases[] = {
      {"before the answer", {.gate = held}, false},
      {"part-way through the body",
       {.truncate_after = 1000, .stall_before_close = std::chrono::minutes(2)},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.push_fault("GET /drive/v3/files/big", c.fault);
    const HttpError error = testing::send_expecting_error(
        *HttpClient::build(settings), {.url = caddy_.base_url() + "/drive/v3/files/big?alt=media",
                                       .headers = {{"Authorization", kBearer}}});
    EXPECT_EQ(error.kind(), ErrorKind::Timeout) << error.what();
    // answer_started is false when the fake held the request, and true once 1000 bytes of body had
    // come.
    EXPECT_EQ(error.answer_started(), c.answered);
  }
  held->open();
}

// Each suite is named after its Backend's name field.
INSTANTIATE_TEST_SUITE_P(
    Protocols, HttpBackends,
    ::testing::Values(Backend{"Http2", false, "H2", "HTTP/2.0", "Zephlane/0.2 (Linux; Desktop)"},
                      Backend{"Http3", true, "H3/QUIC", "HTTP/3.0", "Zephlane/0.2 (Linux; Desktop; HTTP3)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephlane::http
