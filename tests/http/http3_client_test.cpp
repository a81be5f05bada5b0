// The HTTP/3 client against a real QUIC server (gtlsserver) over loopback UDP.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "http_test_support.h"
#include "support/gtls_server.h"
#include "support/temp_dir.h"

namespace zephlane::http {
namespace {

using testing::send_expecting_error;

using namespace std::chrono_literals;
using zephlane::testing::GtlsServer;
using zephlane::testing::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;

// Deterministic bytes for a seed: eight bytes from each 64-bit draw, in the host's byte order,
// then one draw per leftover byte. Each file gets its own seed, so a body from the wrong file does
// not compare equal.
std::string random_content(std::size_t size, std::uint32_t seed) {
  std::mt19937_64 generator(seed);
  std::string content(size, '\0');
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t word = generator();
    std::memcpy(content.data() + i, &word, 8);
  }
  for (; i < size; ++i) content[i] = static_cast<char>(generator());
  return content;
}

// Six second connect time-out. Without the test CA the server's certificate is not trusted, which
// the certificate test relies on.
ClientSettings h3_settings(bool trust_test_ca = true) {
  ClientSettings settings;
  settings.version = HttpVersion::Http3Only;
  settings.connect_timeout = 6000ms;
  settings.user_agent = "zephlane-test";
  if (trust_test_ca) settings.extra_roots_pem = testing::test_ca_roots();
  return settings;
}

// One server for the suite, over a folder of files of the sizes the tests ask for.
class Http3ClientTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. It writes each file with its own seed and keeps a
  // copy of every content for comparison. The server starts only once the folder is complete, and
  // the static pointers let it outlive each fixture.
  static void SetUpTestSuite() {
    docroot_ = new TempDir();
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"one", 1}, {"small", 1000}, {"mib", kMiB}, {"sixteen", 16 * kMiB}, {"big", 64 * kMiB}};
    std::uint32_t seed = 1;
    for (const auto& [name, size] : files) {
      (*contents_)[name] = random_content(size, seed++);
      std::ofstream(docroot_->path() / name, std::ios::binary) << (*contents_)[name];
    }
    server_ = new GtlsServer(docroot_->path());
  }
  // The server goes before the folder it serves.
  static void TearDownTestSuite() {
    delete server_;
    delete docroot_;
    server_ = nullptr;
    docroot_ = nullptr;
  }

  static std::string url(const std::string& name) { return server_->base_url() + "/" + name; }
  static const std::string& content(const std::string& name) { return contents_->at(name); }

  static inline TempDir* docroot_ = nullptr;
  static inline GtlsServer* server_ = nullptr;
  // Allocated once and never freed, so the contents stay valid for the whole run.
  static inline auto* contents_ = new std::map<std::string, std::string>();
};

// Each file is fetched twice on one client: once collected into the response body, and once
// streamed through on_body, when the body stays empty. Headers must come exactly once, before any
// block, with a content-length equal to the file size.
TEST_F(Http3ClientTest, DownloadsEachSizeWholeCollectedAndStreamed) {
  auto client = HttpClient::build(h3_settings());
  // gtlsserver answers 404 for an empty file, so the smallest body here is one byte (HEAD has none).
  for (const std::string name : {"one", "small", "mib", "big"}) {
    SCOPED_TRACE(name);
    Response collected = client->send({.url = url(name)});
    EXPECT_EQ(collected.status, 200);
    EXPECT_EQ(collected.http_version, "H3/QUIC");
    EXPECT_EQ(collected.effective_url, url(name));
    EXPECT_FALSE(collected.stopped_early);
    // EXPECT_TRUE over == keeps a mismatch from printing up to 64 MiB.
    EXPECT_TRUE(collected.body == content(name)) << "collected body of " << collected.body.size() << " bytes";

    std::string streamed;
    int header_calls = 0;
    bool body_before_headers = false;
    Request request{.url = url(name)};
    request.on_headers = [&](int status, const HeaderList& headers) {
      ++header_calls;
      EXPECT_EQ(status, 200);
      EXPECT_EQ(find_header(headers, "content-length"), std::to_string(content(name).size()));
    };
    request.on_body = [&](std::string_view block) {
      if (header_calls == 0) body_before_headers = true;
      streamed.append(block);
      return true;
    };
    Response response = client->send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(header_calls, 1);
    EXPECT_FALSE(body_before_headers);
    EXPECT_TRUE(streamed == content(name)) << "streamed body of " << streamed.size() << " bytes";
  }
}

// A 404 answer never reaches on_body even though a handler is set. Its body is collected into the
// response, while on_headers still runs once.
TEST_F(Http3ClientTest, ErrorAnswerBodyIsCollectedNotStreamed) {
  auto client = HttpClient::build(h3_settings());
  bool streamed = false;
  int header_calls = 0;
  Request request{.url = url("missing")};
  request.on_headers = [&](int status, const HeaderList&) {
    ++header_calls;
    EXPECT_EQ(status, 404);
  };
  // Returns true after noting the call, so this callback alone never stops the answer.
  request.on_body = [&](std::string_view) { return streamed = true; };
  Response response = client->send(request);
  EXPECT_EQ(response.status, 404);
  EXPECT_FALSE(response.body.empty());
  EXPECT_FALSE(streamed);
  EXPECT_EQ(header_calls, 1);

  // HEAD gets the file's status with no body.
  Response head = client->send({.method = "HEAD", .url = url("mib")});
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
}

TEST_F(Http3ClientTest, StoppingEarlyEndsTheAnswerAndTheClientGoesOn) {
  auto client = HttpClient::build(h3_settings());
  // Each early end leaves the server's bytes in flight; the credit they took must come back, or
  // the connection would run out of flow-control room after a few rounds.
  for (int round = 0; round < 8; ++round) {
    std::size_t seen = 0;
    Request request{.url = url("big")};
    request.on_body = [&](std::string_view block) {
      seen += block.size();
      // Stops once the running total reaches (round + 1) × 100000. In round 2 the block that takes
      // seen to 300000 or more returns false and ends the answer.
      return seen < (round + 1) * 100000;
    };
    Response response = client->send(request);
    EXPECT_TRUE(response.stopped_early);
    EXPECT_EQ(response.status, 200);
    EXPECT_LT(seen, content("big").size());
    // The same client right after each early end, then a whole 64 MiB body after all eight rounds.
    EXPECT_EQ(client->send({.url = url("small")}).body, content("small"));
  }
  EXPECT_TRUE(client->send({.url = url("big")}).body == content("big"));
}

// The stop is requested from inside on_body once a MiB has arrived. The send must end as
// Cancelled, short of the file and within 10 s, and the client must then serve a full download.
TEST_F(Http3ClientTest, StopMidBodyCancelsAndTheClientGoesOn) {
  auto client = HttpClient::build(h3_settings());
  std::stop_source stop;
  std::size_t seen = 0;
  Request request{.url = url("big")};
  request.on_body = [&](std::string_view block) {
    seen += block.size();
    if (seen >= kMiB) stop.request_stop();
    return true;
  };
  const auto started = std::chrono::steady_clock::now();
  const HttpError error = send_expecting_error(*client, request, stop.get_token());
  EXPECT_EQ(error.kind(), ErrorKind::Cancelled) << error.what();
  EXPECT_LT(seen, content("big").size());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  Response next = client->send({.url = url("mib")});
  EXPECT_TRUE(next.body == content("mib"));
}

TEST_F(Http3ClientTest, StopDuringHandshakeWakesTheWait) {
  // A bound UDP socket nobody reads: the handshake never finishes, so only the stop can end it.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back
  // for the URL.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string silent_url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

  ClientSettings settings = h3_settings();
  // Sixty seconds is far beyond the 100 ms the stopper waits, so only the stop can end the first
  // send.
  settings.connect_timeout = 60000ms;
  auto client = HttpClient::build(settings);
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const HttpError cancelled = send_expecting_error(*client, {.url = silent_url}, stop.get_token());
  stopper.join();
  EXPECT_EQ(cancelled.kind(), ErrorKind::Cancelled) << cancelled.what();

  // Nothing answers: the connect time-out ends it as a connect failure or a time-out.
  settings.connect_timeout = 300ms;
  // With 300 ms the same silent socket may end in either kind; both are accepted.
  auto impatient = HttpClient::build(settings);
  const HttpError unreachable = send_expecting_error(*impatient, {.url = silent_url});
  EXPECT_TRUE(unreachable.kind() == ErrorKind::Connect || unreachable.kind() == ErrorKind::Timeout)
      << unreachable.what();
  ::close(silent);
}

TEST_F(Http3ClientTest, ServerCertificateMustLeadToATrustedRoot) {
  // Without the test CA the handshake fails as a connect error, and the error carries at least one
  // cause.
  auto untrusting = HttpClient::build(h3_settings(false));
  const HttpError error = send_expecting_error(*untrusting, {.url = url("small")});
  EXPECT_EQ(error.kind(), ErrorKind::Connect) << error.what();
  ASSERT_FALSE(error.causes().empty());

  auto trusting = HttpClient::build(h3_settings());
  EXPECT_EQ(trusting->send({.url = url("small")}).body, content("small"));
}

struct UploadCase {
  const char* name;
  // The size the BodySource declares, which the other fields may contradict.
  std::uint64_t announced;
  std::size_t given;  // bytes the source hands over before it ends
  bool throws;
  std::optional<ErrorKind> expected;  // none: the upload succeeds
};

// The source hands out blocks of 1 to 100000 bytes from a fixed seed, never more than the buffer
// or what is left of `given`. Each fault case must fail as a Body error: a throw after 1 MiB, an
// end at 1 MiB of a larger announced size, or 3 MiB and 17 bytes given when 1 MiB was announced. A
// PUT to the file answers 200 with its contents.
TEST_F(Http3ClientTest, UploadsPullTheBodySourceAndFailOnItsFaults) {
  auto client = HttpClient::build(h3_settings());
  const std::string payload = random_content(3 * kMiB + 17, 99);
  const std::vector<UploadCase> cases = {
      {"whole body", payload.size(), payload.size(), false, std::nullopt},
      {"source throws", payload.size(), kMiB, true, ErrorKind::Body},
      {"source ends short", payload.size(), kMiB, false, ErrorKind::Body},
      {"source gives more", kMiB, payload.size(), false, ErrorKind::Body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t offset = 0;
    std::mt19937 sizes(7);
    Request request{.method = "PUT", .url = url("small"), .follow_redirects = false};
    request.body_source = BodySource{c.announced, [&](std::span<char> buffer) -> std::size_t {
                                       // Past `given` the source either throws or returns 0, the
                                       // end of the body.
                                       if (offset >= c.given) {
                                         if (c.throws) throw std::runtime_error("disk went away");
                                         return 0;
                                       }
                                       const std::size_t n = std::min<std::size_t>(
                                           {buffer.size(), c.given - offset, 1 + sizes() % 100000});
                                       std::memcpy(buffer.data(), payload.data() + offset, n);
                                       offset += n;
                                       return n;
                                     }};
    if (!c.expected) {
      Response response = client->send(request);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, content("small"));
      // offset equal to the payload size shows every byte was pulled.
      EXPECT_EQ(offset, payload.size());
    } else {
      const HttpError error = send_expecting_error(*client, request);
      EXPECT_EQ(error.kind(), *c.expected) << error.what();
      if (c.throws) {
        // The source's exception message comes first among the error's causes.
        ASSERT_FALSE(error.causes().empty());
        EXPECT_EQ(error.causes().front(), "disk went away");
      }
    }
  }
  // A body in memory, an empty one, and the client still serves plain requests after the failures.
  EXPECT_EQ(client->send({.method = "POST", .url = url("one"), .body = payload}).body, content("one"));
  // A POST with no body at all still gets its answer.
  EXPECT_EQ(client->send({.method = "POST", .url = url("one")}).status, 200);
  EXPECT_TRUE(client->send({.url = url("mib")}).body == content("mib"));
}

// Eight threads each fetch 16 MiB twice through one client. Each thread writes only its own slot
// of failures, so no lock is needed, and all 16 bodies must be whole.
TEST_F(Http3ClientTest, ConcurrentRequestsThroughOneClientAreEachWhole) {
  auto client = HttpClient::build(h3_settings());
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> whole{0};
  std::vector<std::string> failures(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      try {
        for (int round = 0; round < 2; ++round) {
          Response response = client->send({.url = url("sixteen")});
          if (response.status == 200 && response.body == content("sixteen")) ++whole;
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(whole.load(), 2 * kThreads);
}

TEST_F(Http3ClientTest, LossyPathStillDeliversEveryByteBothWays) {
  // The same files from a server that drops 3 % of the packets it sends and receives.
  GtlsServer lossy(docroot_->path(), {"--tx-loss=0.03", "--rx-loss=0.03"});
  auto client = HttpClient::build(h3_settings());
  const std::string base = lossy.base_url() + "/";
  // 16 MiB down, then a 4 MiB in-memory body up, through the same lossy path.
  EXPECT_TRUE(client->send({.url = base + "sixteen"}).body == content("sixteen"));
  const std::string payload = random_content(4 * kMiB, 5);
  Response put =
      client->send({.method = "PUT", .url = base + "small", .body = payload, .follow_redirects = false});
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, content("small"));
}

}  // namespace
}  // namespace zephlane::http
