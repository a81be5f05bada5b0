// The HTTP client against the fake Google server over loopback TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "http/http_client.h"
#include "http_test_support.h"

namespace zephlane::http {
namespace {

using testing::send_expecting_error;

using namespace std::chrono_literals;
using fakes::FakeGoogle;
using fakes::Fault;
using testing::test_client;

constexpr const char* kToken = "secret-token-4711";

HeaderList bearer() {
  return {{"Authorization", std::string("Bearer ") + kToken}};
}

struct FailureCase {
  const char* name;
  ErrorKind expected;
  std::string route;  // fault route on the fake, "" for none
  Fault fault;
  std::string path;
  std::function<void(ClientSettings&)> adjust_settings;
  std::function<void(Request&)> adjust_request;
  std::string cause_contains;
  bool answered = false;  // the answer had begun when the exchange failed
};

TEST(HttpClientFailure, EachFaultIsClassified) {
  FakeGoogle fake;
  fake.seed_file_content("big", std::string(100000, 'x'));
  const std::string refused = "https://127.0.0.1:" + std::to_string(testing::unused_port());
  const std::vector<FailureCase> cases = {
      {"refused connection",
       ErrorKind::Connect,
       "",
       {},
       "",
       nullptr,
       [&](Request& r) { r.url = refused + "/drive/v3/about"; }},
      {"connection closed without an answer",
       ErrorKind::Request,
       "GET /drive/v3/about",
       {.close_without_answer = true},
       "/drive/v3/about"},
      {"body cut short",
       ErrorKind::Body,
       "GET /drive/v3/files/big",
       {.truncate_after = 1000},
       "/drive/v3/files/big?alt=media",
       nullptr,
       nullptr,
       "",
       true},
      // The stall limit is far above the wait for the first byte on a loaded machine.
      {"body stalls part-way for the stall time",
       ErrorKind::Timeout,
       "GET /drive/v3/files/big",
       {.truncate_after = 1000, .stall_before_close = 2min},
       "/drive/v3/files/big?alt=media",
       [](ClientSettings& s) { s.stall_timeout = 4s; },
       nullptr,
       "no data",
       true},
      {"body labelled gzip but not gzip",
       ErrorKind::Decode,
       "GET /drive/v3/about",
       {.corrupt_encoding = true},
       "/drive/v3/about",
       nullptr,
       nullptr,
       "",
       true},
      {"answer later than the total time-out",
       ErrorKind::Timeout,
       "GET /drive/v3/about",
       {.delay = 3s},
       "/drive/v3/about",
       [](ClientSettings& s) { s.total_timeout = 300ms; }},
      {"nothing arrives for the stall time",
       ErrorKind::Timeout,
       "GET /drive/v3/about",
       {.delay = 3s},
       "/drive/v3/about",
       [](ClientSettings& s) { s.stall_timeout = 300ms; },
       nullptr,
       "no data"},
      {"request body source throws",
       ErrorKind::Body,
       "",
       {},
       "/upload/drive/v3/files",
       nullptr,
       [](Request& r) {
         r.method = "PUT";
         r.body_source = BodySource{.size = 1000, .read = [](std::span<char>) -> std::size_t {
                                      throw std::runtime_error("disk went away");
                                    }};
       },
       "disk went away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.route.empty()) fake.push_fault(c.route, c.fault);
    ClientSettings settings;
    if (c.adjust_settings) c.adjust_settings(settings);
    auto client = test_client(settings);  // a fresh client: no reused connection hides a fault
    Request request{.url = fake.base_url() + c.path, .headers = bearer()};
    if (c.adjust_request) c.adjust_request(request);

    const HttpError error = send_expecting_error(*client, request);
    EXPECT_EQ(error_kind_name(error.kind()), std::string(error_kind_name(c.expected)));
    EXPECT_EQ(error.answer_started(), c.answered);
    EXPECT_NE(error.message().find(request.url), std::string::npos) << error.message();
    ASSERT_FALSE(error.causes().empty());
    if (!c.cause_contains.empty()) {
      EXPECT_NE(error.causes().front().find(c.cause_contains), std::string::npos) << error.causes().front();
    }
    // Error texts reach the user: never a header value.
    EXPECT_EQ(error.message().find(kToken), std::string::npos);
    for (const auto& cause : error.causes()) EXPECT_EQ(cause.find(kToken), std::string::npos) << cause;
  }
}

TEST(HttpClientStop, StopRequestEndsRequestInFlightAtOnce) {
  FakeGoogle fake;
  fake.push_fault("GET /drive/v3/about", {.delay = 30s});
  auto client = test_client();
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const HttpError error = send_expecting_error(
      *client, {.url = fake.base_url() + "/drive/v3/about", .headers = bearer()}, stop.get_token());
  EXPECT_EQ(error.kind(), ErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(HttpClientStop, StoppedTokenSendsNothing) {
  FakeGoogle fake;
  auto client = test_client();
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(
      send_expecting_error(*client, {.url = fake.base_url() + "/drive/v3/about"}, stop.get_token()).kind(),
      ErrorKind::Cancelled);
  EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpClientBody, StreamsBlocksAfterHeadersAndStopsEarlyOnRequest) {
  FakeGoogle fake;
  std::string content(1 << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
  fake.seed_file_content("media", content);
  auto client = test_client();
  const std::string url = fake.base_url() + "/drive/v3/files/media?alt=media";

  std::string streamed;
  int header_calls = 0;
  Request whole{.url = url, .headers = bearer()};
  whole.on_headers = [&](int status, const HeaderList& headers) {
    ++header_calls;
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(streamed.empty()) << "headers must come before the first block";
    EXPECT_FALSE(headers.empty());
  };
  whole.on_body = [&](std::string_view block) {
    streamed.append(block);
    return true;
  };
  const Response full = client->send(whole);
  EXPECT_EQ(header_calls, 1);
  EXPECT_EQ(streamed, content);
  EXPECT_TRUE(full.body.empty());
  EXPECT_FALSE(full.stopped_early);
  EXPECT_EQ(full.http_version, "H1.1");

  int blocks = 0;
  Request partial{.url = url, .headers = bearer()};
  partial.on_body = [&](std::string_view) {
    ++blocks;
    return false;
  };
  const Response stopped = client->send(partial);
  EXPECT_EQ(stopped.status, 200);
  EXPECT_TRUE(stopped.stopped_early);
  EXPECT_EQ(blocks, 1);

  // An error answer's body is kept for its message, never streamed as content.
  Request missing{.url = fake.base_url() + "/drive/v3/files/nothing?alt=media", .headers = bearer()};
  missing.on_body = [&](std::string_view) {
    ADD_FAILURE() << "an error body reached the stream";
    return true;
  };
  const Response refused = client->send(missing);
  EXPECT_EQ(refused.status, 404);
  EXPECT_NE(refused.body.find("nothing"), std::string::npos) << refused.body;
}

TEST(HttpClientBody, TimeInsideBodyCallbackIsNotAStall) {
  FakeGoogle fake;
  fake.seed_file_content("slow", std::string(24000, 'z'));
  fake.set_bandwidth_cap(6000);  // the body trickles in over 4 s, outlasting the wait below
  // Far above the gaps between the trickle's slices on a loaded machine.
  auto client = test_client({.stall_timeout = 2s});
  bool slept = false;
  std::size_t received = 0;
  Request request{.url = fake.base_url() + "/drive/v3/files/slow?alt=media", .headers = bearer()};
  request.on_body = [&](std::string_view block) {
    received += block.size();
    if (!slept) std::this_thread::sleep_for(3s);  // a throttle wait, say
    slept = true;
    return true;
  };
  EXPECT_EQ(client->send(request).status, 200);
  EXPECT_EQ(received, 24000u);
}

TEST(HttpClientRequest, MethodBodyAndHeadersArriveExactly) {
  FakeGoogle fake;
  auto client = test_client();
  const std::string payload((1 << 20) + 1000,
                            'p');  // big enough that libcurl would otherwise ask to continue
  struct Case {
    const char* name;
    Request request;
    std::string body;
    std::string content_length;
    bool encodings_offered = true;
  };
  std::size_t pulled = 0;
  const std::vector<Case> cases = {
      {"GET", {.method = "GET"}, "", ""},
      {"GET asking for no content encoding", {.method = "GET", .accept_encoding = false}, "", "", false},
      {"DELETE", {.method = "DELETE"}, "", ""},
      {"PUT without body", {.method = "PUT"}, "", "0"},
      {"POST from memory", {.method = "POST", .body = payload}, payload, std::to_string(payload.size())},
      {"PATCH from memory", {.method = "PATCH", .body = std::string("{}")}, "{}", "2"},
      {"PUT from a source",
       {.method = "PUT",
        .body_source = BodySource{.size = payload.size(),
                                  .read =
                                      [&](std::span<char> buffer) {
                                        const std::size_t n =
                                            std::min(buffer.size(), payload.size() - pulled);
                                        std::fill_n(buffer.data(), n, 'p');
                                        pulled += n;
                                        return n;
                                      }}},
       payload,
       std::to_string(payload.size())},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_requests();
    c.request.url = fake.base_url() + "/upload/drive/v3/echo";
    // Same-name headers keep their relative order in the fake's log.
    c.request.headers = {{"X-Order", "3"}, {"X-Order", "1"}, {"X-Order", "2"}};
    client->send(c.request);

    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.request.method);
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(log[0].header("content-length"), c.content_length);
    EXPECT_EQ(log[0].header("expect"), "");
    EXPECT_EQ(log[0].header("content-type"), "");
    EXPECT_EQ(log[0].header("accept-encoding").find("gzip") != std::string::npos, c.encodings_offered);
    std::vector<std::string> order;
    for (const auto& [name, value] : log[0].headers) {
      if (name == "x-order") order.push_back(value);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"3", "1", "2"}));
  }
}

TEST(HttpClientRedirect, FollowsUpToTenUnlessToldNot) {
  FakeGoogle fake;
  auto client = test_client();
  // /hop/0 -> /hop/1 -> ... -> /hop/<n-1> -> /drive/v3/about
  auto chain = [&](int hops) {
    for (int i = 0; i < hops; ++i) {
      const std::string next = i + 1 < hops ? "/hop/" + std::to_string(i + 1) : "/drive/v3/about";
      fake.push_fault("GET /hop/" + std::to_string(i),
                      {.status = 302, .body = "moved", .headers = {{"Location", next}, {"X-Hop", "yes"}}});
    }
  };

  chain(1);
  const Response kept =
      client->send({.url = fake.base_url() + "/hop/0", .headers = bearer(), .follow_redirects = false});
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.header("location"), "/drive/v3/about");
  EXPECT_EQ(kept.body, "moved");

  fake.clear_faults();
  chain(10);
  const Response followed = client->send({.url = fake.base_url() + "/hop/0", .headers = bearer()});
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.effective_url, fake.base_url() + "/drive/v3/about");
  EXPECT_FALSE(followed.header("x-hop")) << "headers are the last answer's";
  EXPECT_EQ(followed.body.find("moved"), std::string::npos);

  fake.clear_faults();
  chain(11);
  EXPECT_EQ(send_expecting_error(*client, {.url = fake.base_url() + "/hop/0", .headers = bearer()}).kind(),
            ErrorKind::Other);
}

TEST(HttpClientRedirect, BearerTokenStaysOnItsHost) {
  FakeGoogle fake;
  auto client = test_client();
  const std::string port = std::to_string(fake.port());
  struct Case {
    const char* name;
    std::string location;
    bool token_expected;
  };
  const std::vector<Case> cases = {
      {"same host", "https://127.0.0.1:" + port + "/drive/v3/about", true},
      {"other host name", "https://localhost:" + port + "/drive/v3/about", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_requests();
    fake.push_fault("GET /jump", {.status = 302, .headers = {{"Location", c.location}}});
    client->send({.url = fake.base_url() + "/jump", .headers = bearer()});
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(log[1].path, "/drive/v3/about");
    EXPECT_EQ(log[1].header("authorization"), c.token_expected ? std::string("Bearer ") + kToken : "");
  }
}

TEST(HttpClientConcurrency, ManyThreadsShareOneClient) {
  FakeGoogle fake;
  fake.seed_file_content("f", std::string(50000, 'c'));
  auto client = test_client();
  std::atomic<int> good{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i) {
          const Response r =
              client->send({.url = fake.base_url() + "/drive/v3/files/f?alt=media", .headers = bearer()});
          if (r.status == 200 && r.body.size() == 50000) ++good;
        }
      });
    }
  }
  EXPECT_EQ(good.load(), 80);
}

}  // namespace
}  // namespace zephlane::http
