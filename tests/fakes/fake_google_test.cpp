// The fake Google server, checked through libcurl over real TLS on loopback.
#include "fakes/fake_google.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_test_client.h"

// The process environment, handed whole to the standalone server that posix_spawn starts below, so
// the child sees the same variables as the test.
extern char** environ;

namespace zephlane::fakes {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace zephlane::fakes::testing;

TEST(FakeGoogleTls, CertificateVerifiesOnlyAgainstTheTestCa) {
  FakeGoogle fake;
  struct Case {
    std::string host;
    bool trust;
    CURLcode expected;
  };
  for (const Case& c : {Case{"127.0.0.1", true, CURLE_OK}, Case{"localhost", true, CURLE_OK},
                        Case{"127.0.0.1", false, CURLE_PEER_FAILED_VERIFICATION}}) {
    SCOPED_TRACE(c.host + (c.trust ? " trusting the test CA" : " with system roots only"));
    FetchOptions o = kAuthorized;
    o.host = c.host;
    // The trace calls this case "system roots only"; its expected code shows that the test CA is
    // not among those roots.
    if (!c.trust) o.ca_file = "-";
    const Fetched r = fetch(fake.port(), "/drive/v3/about", o);
    EXPECT_EQ(r.code, c.expected) << curl_easy_strerror(r.code);
  }
}

// A POST with a query, a custom header and a body, then a request to an unknown route, to check
// the fields to_logged fills and the status that set_status records.
TEST(FakeGoogleLog, RecordsEachRequestAsReceivedWithItsAnswer) {
  FakeGoogle fake;
  fetch(
      fake.port(), "/token?trace=1",
      {.method = "POST", .headers = {"X-Probe: Value"}, .body = "grant_type=refresh_token&refresh_token=r"});
  // The client sets X-Client-Proto itself; the fake takes the header on trust, so the log names
  // HTTP/3.0 although no proxy stands in between.
  fetch(fake.port(), "/no/such/route", {.headers = {"X-Client-Proto: HTTP/3.0"}});

  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/token");
  EXPECT_EQ(log[0].query, "trace=1");
  // to_logged lower-cases header names, so "x-probe" finds the "X-Probe" the client sent.
  EXPECT_EQ(log[0].header("x-probe"), "Value");
  EXPECT_EQ(log[0].header("host"), "127.0.0.1:" + std::to_string(fake.port()));
  EXPECT_EQ(log[0].body, "grant_type=refresh_token&refresh_token=r");
  EXPECT_EQ(log[0].status, 200);
  // The first request carried no X-Client-Proto header, so client_protocol stays empty.
  EXPECT_EQ(log[0].client_protocol, "");  // no proxy named one
  EXPECT_EQ(log[1].path, "/no/such/route");
  // The router answers an unknown path with 404, and that status is written back into the entry
  // that was logged before the answer.
  EXPECT_EQ(log[1].status, 404);
  EXPECT_EQ(log[1].client_protocol, "HTTP/3.0");

  fake.clear_requests();
  EXPECT_TRUE(fake.requests().empty());
}

// One row of the fault table: the route key to fault, the fault, the curl result and HTTP status
// expected for the faulted request, and extra checks on what it received.
struct FaultCase {
  std::string name;
  std::string route;
  Fault fault;
  CURLcode code;
  long status;  // 0: no answer
  std::function<void(const Fetched&)> check;
};

// Each fault shapes exactly one answer: the next request on the route is answered normally.
TEST(FakeGoogleFaults, EachFaultShapesOneAnswerThenTheRouteRecovers) {
  // Every row but the redirect targets the about route, whose normal answer is 200; the redirect
  // row uses a path that no route serves, so its follow-up request expects 404.
  const std::vector<FaultCase> cases = {
      {"scripted status and body",
       "GET /drive/v3/about",
       {.status = 503, .body = R"({"error":"busy"})"},
       CURLE_OK,
       503,
       [](const Fetched& r) { EXPECT_EQ(r.body, R"({"error":"busy"})"); }},
      {"redirect on a route the fake does not serve",
       "GET /redirect-test",
       {.status = 302, .headers = {{"Location", "https://example.invalid/next"}}},
       CURLE_OK,
       302,
       [](const Fetched& r) { EXPECT_TRUE(r.has_header("location: https://example.invalid/next")); }},
      {"truncated body",
       "GET /drive/v3/about",
       {.truncate_after = 10},
       CURLE_PARTIAL_FILE,
       200,
       [](const Fetched& r) { EXPECT_EQ(r.body.size(), 10u); }},
      {"body mislabelled as gzip",
       "GET /drive/v3/about",
       {.corrupt_encoding = true},
       CURLE_BAD_CONTENT_ENCODING,
       200,
       [](const Fetched& r) { EXPECT_TRUE(r.has_header("content-encoding: gzip")); }},
      {"connection dropped unanswered",
       "GET /drive/v3/about",
       {.close_without_answer = true},
       CURLE_GOT_NOTHING,
       0,
       [](const Fetched& r) { EXPECT_TRUE(r.headers.empty()); }},
      {"delayed answer",
       "GET /drive/v3/about",
       {.delay = 300ms},
       CURLE_OK,
       200,
       [](const Fetched& r) { EXPECT_GE(r.took, 300ms); }},
  };
  // A fresh fake for each row, so the log holds exactly the faulted request and the follow-up
  // request.
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGoogle fake;
    fake.push_fault(c.route, c.fault);
    // The route key is "METHOD /path"; the path is everything after the first space, e.g.
    // "/drive/v3/about".
    const std::string path = c.route.substr(c.route.find(' ') + 1);
    FetchOptions o = kAuthorized;
    // Decoding is requested so that the corrupt_encoding row reaches curl's gzip decoder and fails
    // there.
    o.decode_content = true;

    const Fetched faulted = fetch(fake.port(), path, o);
    EXPECT_EQ(faulted.code, c.code) << curl_easy_strerror(faulted.code);
    EXPECT_EQ(faulted.status, c.status);
    c.check(faulted);

    const Fetched normal = fetch(fake.port(), path, o);
    EXPECT_EQ(normal.code, CURLE_OK) << curl_easy_strerror(normal.code);
    // Once the fault is used, "/redirect-test" falls through to the router, which serves no such
    // path.
    EXPECT_EQ(normal.status, path == "/redirect-test" ? 404 : 200);

    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    // A dropped connection keeps status 0 because handle returns before set_status; truncated or
    // mislabelled answers are logged with 200 because set_status runs before send_reply.
    EXPECT_EQ(log[0].status, c.status);
    EXPECT_EQ(log[1].status, normal.status);
  }
}

// Faults queue first in first out per route key, and the key includes the method, so the POST
// /token fault is untouched by the GET requests.
TEST(FakeGoogleFaults, QueueInOrderPerRoute) {
  FakeGoogle fake;
  fake.push_fault("GET /drive/v3/about", {.status = 503});
  fake.push_fault("GET /drive/v3/about", {.status = 500});
  fake.push_fault("POST /token", {.status = 400});
  std::vector<long> statuses;
  for (int i = 0; i < 3; ++i) statuses.push_back(fetch(fake.port(), "/drive/v3/about", kAuthorized).status);
  // The two queued about faults are used in order, and the third request finds the queue empty.
  EXPECT_EQ(statuses, (std::vector<long>{503, 500, 200}));
  EXPECT_EQ(fetch(fake.port(), "/token", {.method = "POST"}).status, 400);

  fake.push_fault("GET /drive/v3/about", {.status = 503});
  // clear_faults drops a queued fault that was never used.
  fake.clear_faults();
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/about", kAuthorized).status, 200);
}

// With rate 1.0, every request that matches a menu entry and has no queued fault gets a random
// fault.
TEST(FakeGoogleFaults, RandomFaultsHitOnlyTheirRoutesAfterQueuedOnes) {
  FakeGoogle fake;
  fake.set_random_faults(
      {.rate = 1.0,
       .menu = {{"GET /drive/v3/files/", {.status = 503}},
                {"GET /drive/v3/about", {.status = 429, .headers = {{"Retry-After", "1"}}}}}});
  fake.push_fault("GET /drive/v3/about", {.status = 500});
  // A queued fault on the route takes precedence over the random menu.
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/about", kAuthorized).status, 500);  // the queued one first
  const Fetched limited = fetch(fake.port(), "/drive/v3/about", kAuthorized);
  EXPECT_EQ(limited.status, 429);
  EXPECT_TRUE(limited.has_header("retry-after: 1"));
  // The entry "GET /drive/v3/files/" ends in '/', so it covers any path beneath it, "any"
  // included.
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/files/any", kAuthorized).status, 503);
  // Without the trailing slash the path is not under the entry, so the route answers normally.
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/files", kAuthorized).status, 200);  // not under the entry
  EXPECT_EQ(
      fetch(fake.port(), "/token", {.method = "POST", .body = "grant_type=refresh_token&refresh_token=r"})
          .status,
      200);
  // One deal per entry, counted in menu order: 503 on files/any, 429 on about.
  EXPECT_EQ(fake.random_faults_dealt(), (std::vector<std::size_t>{1, 1}));

  fake.clear_faults();
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/about", kAuthorized).status, 200);
  // clear_faults also ends the random faults and empties the dealt counts.
  EXPECT_TRUE(fake.random_faults_dealt().empty());

  // Entries on one route take turns.
  fake.set_random_faults(
      {.rate = 1.0,
       .menu = {{"GET /drive/v3/about", {.status = 503}}, {"GET /drive/v3/about", {.status = 500}}}});
  std::vector<long> turns;
  for (int i = 0; i < 4; ++i) turns.push_back(fetch(fake.port(), "/drive/v3/about", kAuthorized).status);
  // The least-dealt entry wins and ties go to the first in menu order: counts (0,0) give 503,
  // (1,0) give 500, (1,1) give 503 again, then 500.
  EXPECT_EQ(turns, (std::vector<long>{503, 500, 503, 500}));
}

// Deals depend only on the seed and the order of requests: the same seed repeats the 40 statuses,
// another seed changes them, and at rate 0.5 both outcomes occur more than 5 times.
TEST(FakeGoogleFaults, OneSeedDealsOneSequence) {
  auto statuses = [](std::uint64_t seed) {
    FakeGoogle fake;
    fake.set_random_faults({.seed = seed, .rate = 0.5, .menu = {{"GET /drive/v3/about", {.status = 503}}}});
    std::vector<long> out;
    for (int i = 0; i < 40; ++i) out.push_back(fetch(fake.port(), "/drive/v3/about", kAuthorized).status);
    // The dealt count for the single entry must equal the number of 503 answers seen.
    EXPECT_EQ(fake.random_faults_dealt().at(0),
              static_cast<std::size_t>(std::count(out.begin(), out.end(), 503)));
    return out;
  };
  const std::vector<long> first = statuses(42);
  EXPECT_EQ(statuses(42), first);
  EXPECT_NE(statuses(43), first);
  EXPECT_GT(std::count(first.begin(), first.end(), 503), 5);
  EXPECT_GT(std::count(first.begin(), first.end(), 200), 5);
}

// A scripted token answer is used once; after that each refresh gets a new 200 Bearer token with a
// positive lifetime.
TEST(FakeGoogleOAuth, TokenEndpointPlaysScriptedAnswersThenIssuesFreshTokens) {
  FakeGoogle fake;
  fake.push_token_answer(400, R"({"error":"invalid_grant"})");
  const FetchOptions post{.method = "POST", .body = "grant_type=refresh_token&refresh_token=r"};

  const Fetched refused = fetch(fake.port(), "/token", post);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body)["error"], "invalid_grant");

  std::vector<std::string> tokens;
  for (int i = 0; i < 2; ++i) {
    const Fetched r = fetch(fake.port(), "/token", post);
    ASSERT_EQ(r.status, 200);
    const json body = json::parse(r.body);
    EXPECT_EQ(body["token_type"], "Bearer");
    EXPECT_GT(body["expires_in"].get<int>(), 0);
    tokens.push_back(body["access_token"]);
  }
  EXPECT_NE(tokens[0], tokens[1]);
}

// The order of cases matters: once accept_token has been called, bearer tokens that were neither
// accepted nor issued by the fake fail, so every case that accepts any bearer token comes first.
TEST(FakeGoogleDrive, AboutChecksTheBearerToken) {
  FakeGoogle fake;
  struct Case {
    std::string name;
    std::vector<std::string> headers;
    bool strict;  // a token was accepted explicitly
    long status;
  };
  const std::vector<Case> cases = {
      {"no credentials", {}, false, 401},
      {"not a bearer token", {"Authorization: Basic dTpw"}, false, 401},
      {"any bearer token while none is accepted", {"Authorization: Bearer whatever"}, false, 200},
      {"accepted token", {"Authorization: Bearer good"}, true, 200},
      {"unknown token once one is accepted", {"Authorization: Bearer whatever"}, true, 401},
      {"token the fake issued", {"Authorization: Bearer fake-access-1"}, true, 200},
  };
  fake.set_about({{"user", {{"emailAddress", "someone@example.com"}}}});
  // This token request makes the fake issue the access token that the last case sends as
  // "fake-access-1"; issued tokens still pass once checking turns strict.
  fetch(fake.port(), "/token", {.method = "POST", .body = "grant_type=refresh_token"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.strict) fake.accept_token("good");
    const Fetched r = fetch(fake.port(), "/drive/v3/about", {.headers = c.headers});
    EXPECT_EQ(r.status, c.status);
    const json body = json::parse(r.body);
    if (c.status == 200) {
      EXPECT_EQ(body["user"]["emailAddress"], "someone@example.com");
    } else {
      // Refused requests answer a Google-style 401 error object, not an empty body.
      EXPECT_EQ(body["error"]["code"], 401);
      EXPECT_EQ(body["error"]["status"], "UNAUTHENTICATED");
      EXPECT_FALSE(body["error"]["errors"].empty());
    }
  }
}

TEST(FakeGoogleDrive, MediaServesSeededBytesAndRanges) {
  FakeGoogle fake;
  fake.seed_file_content("file-1", "0123456789");
  struct Case {
    std::string path;
    std::string range;
    long status;
    std::string body;
    std::string content_range;
  };
  const std::vector<Case> cases = {
      {"/drive/v3/files/file-1?alt=media", "", 200, "0123456789", ""},
      {"/drive/v3/files/file-1?alt=media", "bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"/drive/v3/files/file-1?alt=media", "bytes=7-", 206, "789", "bytes 7-9/10"},
      {"/drive/v3/files/file-1?alt=media", "bytes=-3", 206, "789", "bytes 7-9/10"},
      {"/drive/v3/files/file-1?alt=media", "bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"/drive/v3/files/file-1?alt=media", "bytes=10-", 416, "", "bytes */10"},
      {"/drive/v3/files/missing?alt=media", "", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range);
    FetchOptions o = kAuthorized;
    if (!c.range.empty()) o.headers.push_back("Range: " + c.range);
    const Fetched r = fetch(fake.port(), c.path, o);
    EXPECT_EQ(r.status, c.status);
    // An empty expected body means it is not compared; error bodies are checked as JSON below
    // instead.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    if (!c.content_range.empty()) {
      EXPECT_TRUE(r.has_header("content-range: " + c.content_range));
    }
    if (c.status >= 400) {
      EXPECT_EQ(json::parse(r.body)["error"]["code"], c.status);
    }
  }
}

// 512 KiB at a cap of 256 KiB per second takes about 2 s; the bound asserts at least 1.5 s.
TEST(FakeGoogleBandwidth, CapSlowsAMediaDownload) {
  FakeGoogle fake;
  const std::string bytes(512 * 1024, 'x');
  fake.seed_file_content("big", bytes);
  fake.set_bandwidth_cap(256 * 1024);
  const Fetched r = fetch(fake.port(), "/drive/v3/files/big?alt=media", kAuthorized);
  EXPECT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.body.size(), bytes.size());
  // Two seconds at the cap; the bound leaves room for coarse timers.
  EXPECT_GE(r.took, 1500ms);
}

// One Client reuses its connection, so 50 requests should open exactly one.
TEST(FakeGoogleServer, KeepsOneConnectionForManyRequests) {
  FakeGoogle fake;
  Client client;
  long connects = 0;
  for (int i = 0; i < 50; ++i) {
    const Fetched r = client.fetch(fake.port(), "/drive/v3/about", kAuthorized);
    ASSERT_EQ(r.status, 200);
    connects += r.connects;
  }
  EXPECT_EQ(connects, 1);
}

// The fake sets only SO_REUSEADDR, replacing the library's SO_REUSEPORT, so binding a second fake
// to the same port fails and its constructor throws; the first fake keeps serving.
TEST(FakeGoogleServer, AFixedPortIsNotSharedWithASecondFake) {
  FakeGoogle first;
  EXPECT_THROW(FakeGoogle({.port = first.port()}), std::runtime_error);
  EXPECT_EQ(fetch(first.port(), "/drive/v3/about", kAuthorized).status, 200);
}

TEST(FakeGoogleServer, HoldsManyRequestsAtOnceAndStillStopsPromptly) {
  // The futures are declared before the fake, so they are destroyed after it; get() on them can
  // then return only once the fake's destructor has dropped their requests.
  std::vector<std::future<Fetched>> pending;  // outlives the fake, whose end releases them
  auto fake = std::make_unique<FakeGoogle>();
  const int port = fake->port();

  constexpr std::size_t kParallel = 32;
  // Each of the 32 requests takes one 60 s delay fault; the default 64 workers let all of them be
  // inside the server at once.
  for (std::size_t i = 0; i < kParallel; ++i) fake->push_fault("GET /drive/v3/about", {.delay = 60s});
  for (std::size_t i = 0; i < kParallel; ++i) {
    pending.push_back(
        std::async(std::launch::async, [port] { return fetch(port, "/drive/v3/about", kAuthorized); }));
  }
  // All of them inside the server at the same time, none answered.
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       fake->requests().size() < kParallel && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(5ms);
  }
  const auto log = fake->requests();
  ASSERT_EQ(log.size(), kParallel);
  // Status 0 marks requests that have not been answered yet.
  for (const auto& r : log) EXPECT_EQ(r.status, 0);

  // This answered keep-alive connection occupies an idle worker; the destructor must end it with
  // shutdown_all, or stopping would wait for it.
  Client idle;  // answered, and its connection left open
  ASSERT_EQ(idle.fetch(port, "/token", {.method = "POST"}).status, 200);
  const auto start = std::chrono::steady_clock::now();
  // The destructor raises the stop flag, which cuts the 60 s delays short so the held requests are
  // dropped instead of answered.
  fake.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);  // an idle keep-alive connection alone holds 5 s
  for (auto& f : pending) EXPECT_NE(f.get().code, CURLE_OK);
}

// The standalone server, driven the way an out-of-process test drives it.
class StandaloneServer {
 public:
  StandaloneServer() {
    int in[2], out[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies onto its stdin and stdout
    // are the only ones it keeps.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(ZEPHLANE_FAKE_SERVER_BIN), nullptr};
    const int rc = posix_spawn(&pid_, ZEPHLANE_FAKE_SERVER_BIN, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that only the child holds them; the write end of stdin
    // stays open, since closing it ends the server.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start " + std::string(ZEPHLANE_FAKE_SERVER_BIN));
    FILE* f = fdopen(out[0], "r");
    char line[4096] = {};
    // With no announcement line, first_line stays empty and the test's asserts print it.
    if (!std::fgets(line, sizeof line, f)) line[0] = '\0';
    std::fclose(f);
    first_line_ = line;
  }
  ~StandaloneServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      // Killed and reaped only if close_stdin_and_wait has not already reaped it, which sets pid_
      // to -1.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  const std::string& first_line() const { return first_line_; }

  // Ends standard input, as when the test process dies; the exit status, or -1 if still running.
  int close_stdin_and_wait(std::chrono::seconds limit) {
    // std::exchange leaves stdin_ at -1, so the destructor does not close the descriptor again.
    close(std::exchange(stdin_, -1));
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // An exit code, or 128 plus the signal number when a signal ended the child.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string first_line_;
};

TEST(FakeGoogleStandalone, AnnouncesItselfIsScriptedOverHttpsAndEndsWithItsInput) {
  StandaloneServer server;
  std::istringstream line(server.first_line());
  std::string port_word, ca_word, ca;
  int port = 0;
  // The announcement has the form "PORT <number> CA <path>".
  line >> port_word >> port >> ca_word >> ca;
  ASSERT_EQ(port_word, "PORT") << server.first_line();
  ASSERT_EQ(ca_word, "CA") << server.first_line();
  ASSERT_GT(port, 0);

  // The standalone server made its own CA.
  auto get = [&](const std::string& path, FetchOptions o = {}) {
    // Every request trusts the CA file that the server named, since it made its own CA.
    o.ca_file = ca;
    return fetch(port, path, o);
  };
  auto control = [&](const std::string& path, const json& body) {
    const Fetched r = get(path, {.method = "POST", .body = body.dump()});
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
  };
  control("/_control/fault",
          {{"route", "GET /drive/v3/about"}, {"fault", {{"status", 503}, {"body", "{}"}}}});
  control("/_control/about", {{"user", {{"displayName", "Remote"}}}});
  control("/_control/seed", {{"id", "f"}, {"contentBase64", "AAEC/w=="}});
  control("/_control/item", {{"id", "it"},
                             {"name", "x.txt"},
                             {"parents", {"root"}},
                             {"size", 3},
                             {"resourceKey", "k"},
                             {"permissions", {{{"id", "p"}, {"type", "anyone"}, {"role", "reader"}}}}});

  control("/_control/items", {{"items",
                               {{{"id", "b1"}, {"name", "b1"}, {"parents", {"big"}}},
                                {{"id", "b2"}, {"name", "b2"}, {"parents", {"big"}}}}}});
  control("/_control/shared-drive", {{"id", "sd"}, {"name", "Team"}});
  control("/_control/static",
          {{"path", "/thumbs/b1"}, {"contentBase64", "iVBO"}, {"contentType", "image/png"}});

  const FetchOptions authorized{.headers = {"Authorization: Bearer t"}};
  EXPECT_EQ(get("/drive/v3/files/b2?fields=name", authorized).body, R"({"name":"b2"})");
  EXPECT_EQ(json::parse(get("/drive/v3/drives?fields=drives(id,name)", authorized).body)["drives"],
            (json{{{"id", "sd"}, {"name", "Team"}}}));
  const Fetched thumb = get("/thumbs/b1");
  EXPECT_EQ(thumb.body, std::string("\x89PN", 3));
  EXPECT_EQ(json::parse(get("/_control/peak").body)["peak"], 1);  // the peak request itself
  EXPECT_EQ(get("/drive/v3/about", authorized).status, 503);
  const Fetched about = get("/drive/v3/about", authorized);
  EXPECT_EQ(about.status, 200);
  EXPECT_EQ(json::parse(about.body)["user"]["displayName"], "Remote");
  EXPECT_EQ(get("/drive/v3/files/f?alt=media", authorized).body, std::string("\x00\x01\x02\xff", 4));
  const Fetched item = get("/drive/v3/files/it?fields=id,name,parents,size,permissions(id)",
                           {.headers = {"Authorization: Bearer t", "X-Goog-Drive-Resource-Keys: it/k"}});
  EXPECT_EQ(json::parse(item.body), (json{{"id", "it"},
                                          {"name", "x.txt"},
                                          {"parents", {"root"}},
                                          {"size", "3"},
                                          {"permissions", {{{"id", "p"}}}}}));

  const Fetched log = get("/_control/requests");
  ASSERT_EQ(log.status, 200);
  const json entries = json::parse(log.body);
  // Seven Drive and static requests were made since the start; control calls are answered before
  // anything is logged, so they leave no entries. Entry 3 is the faulted about request and entry 4
  // the one after it.
  ASSERT_EQ(entries.size(), 7u);  // control calls are not logged
  EXPECT_EQ(entries[3]["path"], "/drive/v3/about");
  EXPECT_EQ(entries[3]["status"], 503);
  EXPECT_EQ(entries[4]["status"], 200);

  // With the prefix "/drive/", only requests under it count toward the peak: the thumbnail leaves
  // it at 0 and the Drive request raises it to 1.
  control("/_control/reset-peak", {{"prefix", "/drive/"}});
  get("/thumbs/b1");
  EXPECT_EQ(json::parse(get("/_control/peak").body)["peak"], 0);  // outside the prefix
  get("/drive/v3/files/b2?fields=name", authorized);
  EXPECT_EQ(json::parse(get("/_control/peak").body)["peak"], 1);
  control("/_control/reset-peak", json::object());

  // A request held at a named gate goes on once the gate opens.
  control("/_control/fault", {{"route", "GET /drive/v3/about"}, {"fault", {{"gate", "g"}}}});
  // This request stops at gate "g" and waits there while the test goes on.
  auto held = std::async(std::launch::async, [&] { return get("/drive/v3/about", authorized).status; });
  // gate-held answers only once one request waits at the gate, so the gate cannot be opened before
  // the request reaches it.
  const Fetched waited = get("/_control/gate-held", {.method = "POST", .body = R"({"name":"g","count":1})"});
  EXPECT_EQ(json::parse(waited.body)["held"], true) << waited.body;
  control("/_control/open-gate", {{"name", "g"}});
  // The fault had only a gate, so once the gate opens the route answers normally.
  EXPECT_EQ(held.get(), 200);

  // Closing its standard input should end the server with exit status 0 within ten seconds.
  EXPECT_EQ(server.close_stdin_and_wait(10s), 0);
}

}  // namespace
}  // namespace zephlane::fakes
