// A real caddy in front of the fake Google server, driven with our HTTP client: what the fake
// answers (ranges, scripted statuses, cut bodies, capped speed) must reach the client unchanged.
// HTTP/3 through it is driven with ngtcp2's gtlsclient, and plain HTTP/1.1 and HTTP/2 with libcurl.
#include "support/caddy_proxy.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_google.h"
#include "http/http_client.h"
#include "http/http_error.h"

namespace zephlane::testing {
namespace {

using fakes::FakeGoogle;
using fakes::Fault;
using fakes::RangeAnswer;
using http::HttpClient;
using http::HttpError;
using http::Request;
using http::Response;

// The Authorization header the Drive routes are sent with; without it the media route answers 401,
// as the HTTP/3 case below expects.
const http::HeaderList kBearer = {{"Authorization", "Bearer t"}};

// Bytes that differ from their neighbours, so a slice from a wrong offset cannot pass for the right one.
std::string patterned(std::size_t size) {
  std::string out(size, '\0');
  // The i / 251 term shifts the pattern every 251 bytes, so even bytes 256 apart differ: i = 0
  // gives 0, i = 256 gives (1792 + 1) % 256 = 1, and i = 251 gives 1758 % 256 = 222.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return out;
}

// The roots include both the fake's test CA and caddy's internal root, so this one client can
// reach the fake directly and through the proxy.
std::shared_ptr<HttpClient> client_for(const CaddyProxy& proxy) {
  http::ClientSettings settings;
  settings.extra_roots_pem = caddy_roots(proxy);
  return HttpClient::build(std::move(settings));
}

std::string read_all(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// GETs each path from the proxy over HTTP/3 with gtlsclient (it checks no certificate, and exits 0
// whatever happened). Returns the bodies it saved, by the last part of each path (query included);
// a path with no body saved is missing.
std::map<std::string, std::string> fetch_over_h3(int port, const std::vector<std::string>& paths,
                                                 const std::string& handshake_timeout = "10s") {
  // Each call gets its own download folder, so bodies saved by an earlier call cannot show up in
  // this one's result.
  TempDir dir;
  const std::string base = "https://localhost:" + std::to_string(port);
  std::vector<std::string> args = {"gtlsclient",
                                   "--quiet",
                                   "--no-quic-dump",
                                   "--no-http-dump",
                                   "--exit-on-all-streams-close",
                                   "--handshake-timeout=" + handshake_timeout,
                                   "--download=" + dir.path().string(),
                                   "127.0.0.1",
                                   std::to_string(port)};
  for (const auto& path : paths) args.push_back(base + path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (dir.path() / "gtlsclient.log").string();
  // Both stdout and stderr go to the log inside the temp folder, keeping the client's output out
  // of the test's own.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH for the binary; a nonzero return means no process was started, and
  // pid stays unset.
  const int spawned = posix_spawnp(&pid, "gtlsclient", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw std::runtime_error("gtlsclient is not installed (scripts/install-deps.sh installs it)");
  // The wait only ensures the client is done before its folder is read; its exit status says
  // nothing, since it exits 0 whatever happened.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::map<std::string, std::string> bodies;
  // gtlsclient names each saved body after the last part of its URL: "/blobs/b" becomes "b", and
  // "/drive/v3/files/f?alt=media" becomes "f?alt=media".
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() != "gtlsclient.log") bodies[entry.path().filename()] = read_all(entry.path());
  }
  return bodies;
}

// status stays 0 when no response arrived; alt_svc holds the value of the last Alt-Svc header
// seen, or stays empty.
struct CurlAnswer {
  long status = 0;
  std::string body;
  std::string alt_svc;
};

// One GET with libcurl at the HTTP version asked, trusting the proxy's root.
CurlAnswer fetch_with_curl(const CaddyProxy& proxy, const std::string& path, long http_version) {
  CurlAnswer answer;
  CURL* curl = curl_easy_init();
  const std::string url = proxy.base_url() + path;
  const std::string resolve = "localhost:" + std::to_string(proxy.port()) + ":127.0.0.1";
  const std::string root = proxy.root_ca_file();
  curl_slist* resolves = curl_slist_append(nullptr, resolve.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolves);
  // Only caddy's root is trusted, so the exchange succeeds only against the certificate caddy made
  // for localhost.
  curl_easy_setopt(curl, CURLOPT_CAINFO, root.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, http_version);
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters in a test process
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* body) {
        static_cast<std::string*>(body)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.alt_svc);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* alt_svc) {
        const std::string_view line(data, size * n);
        constexpr std::string_view name = "alt-svc: ";
        // Requiring the line to be longer than the prefix ensures a value follows the name.
        if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
          auto value = line.substr(name.size());
          while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
          *static_cast<std::string*>(alt_svc) = value;
        }
        return size * n;
      });
  const CURLcode code = curl_easy_perform(curl);
  // Read even after a failed transfer, when it leaves the status at 0.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(resolves);
  curl_easy_cleanup(curl);
  // EXPECT rather than ASSERT, so a failed transfer is recorded while the caller still gets the
  // partial answer to check.
  EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
  return answer;
}

std::string alt_svc_h3(const CaddyProxy& proxy) {
  // The Alt-Svc value caddy is expected to send: HTTP/3 at the same port, for 2592000 seconds,
  // which is 30 days.
  return "h3=\":" + std::to_string(proxy.port()) + "\"; ma=2592000";
}

TEST(CaddyProxy, RangedMediaCrossesOverHttp2WithHeadersIntact) {
  FakeGoogle fake;
  const std::string bytes = patterned(300000);
  fake.seed_file_content("big", bytes);
  CaddyProxy proxy(fake.port());
  const auto client = client_for(proxy);

  http::HeaderList headers = kBearer;
  // The range is inclusive: 1000 to 200999 is 200000 bytes of the 300000, hence the Content-Range
  // and size checked below.
  headers.emplace_back("Range", "bytes=1000-200999");
  const Response r =
      client->send({.url = proxy.base_url() + "/drive/v3/files/big?alt=media", .headers = headers});
  EXPECT_EQ(r.status, 206);
  // Our client negotiated HTTP/2 with caddy, although caddy talks HTTP/1.1 to the fake.
  EXPECT_EQ(r.http_version, "H2");
  EXPECT_EQ(r.header("Content-Range").value_or(""), "bytes 1000-200999/300000");
  EXPECT_EQ(r.body.size(), 200000u);
  // EXPECT_TRUE on == keeps a failure from printing two 200000-byte strings.
  EXPECT_TRUE(r.body == bytes.substr(1000, 200000)) << "the body differs from the asked slice";

  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);  // caddy answers its own readiness probe
  EXPECT_EQ(log[0].path, "/drive/v3/files/big");
  EXPECT_EQ(log[0].query, "alt=media");
  // The Range and bearer token the client sent must reach the upstream as they were.
  EXPECT_EQ(log[0].header("range"), "bytes=1000-200999");
  EXPECT_EQ(log[0].header("authorization"), "Bearer t");
  EXPECT_EQ(log[0].status, 206);

  // The same roots let one client reach the fake directly too.
  EXPECT_EQ(client->send({.url = fake.drive_api_url() + "/about", .headers = kBearer}).status, 200);
}

TEST(CaddyProxy, ScriptedFaultsReachTheClient) {
  struct Case {
    std::string name;
    Fault fault;
    // The answer the client must see; unset: the exchange must fail.
    std::function<void(const Response&)> check;
  };
  // The cases run in order against one fake and one client; each pushes one fault for the next GET
  // of the file.
  const std::vector<Case> cases = {
      {"scripted status",
       {.status = 503, .body = R"({"error":{"code":503}})"},
       [](const Response& r) {
         EXPECT_EQ(r.status, 503);
         EXPECT_EQ(r.body, R"({"error":{"code":503}})");
       }},
      {"bent range",
       {.range_answer = RangeAnswer::WrongOffset},
       [](const Response& r) {
         // WrongOffset makes the fake answer bytes 3 to 6 when 2 to 5 were asked; caddy must pass
         // that wrong slice on rather than correct or reject it.
         EXPECT_EQ(r.status, 206);
         EXPECT_EQ(r.header("Content-Range").value_or(""), "bytes 3-6/10");
         EXPECT_EQ(r.body, "3456");
       }},
      {"connection reset mid-body", {.truncate_after = 3}, nullptr},
  };
  FakeGoogle fake;
  fake.seed_file_content("f", "0123456789");
  CaddyProxy proxy(fake.port());
  const auto client = client_for(proxy);
  http::HeaderList headers = kBearer;
  headers.emplace_back("Range", "bytes=2-5");
  const Request request{.url = proxy.base_url() + "/drive/v3/files/f?alt=media", .headers = headers};

  // After each fault the same request is sent again, so a failed case also shows whether the
  // client still works through the proxy.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.push_fault("GET /drive/v3/files/f", c.fault);
    if (c.check) {
      c.check(client->send(request));
    } else {
      // A body cut after 3 bytes must surface as an HttpError; any answer returned counts as a
      // failure.
      try {
        const Response r = client->send(request);
        ADD_FAILURE() << "a cut body passed as an answer: status " << r.status << ", " << r.body.size()
                      << " bytes";
      } catch (const HttpError& e) {
        SCOPED_TRACE(e.what());
      }
    }
    // Without a fault pending, bytes 2 to 5 of "0123456789" come back as "2345", so each fault
    // applies to one request and the client recovers.
    const Response after = client->send(request);
    EXPECT_EQ(after.status, 206);
    EXPECT_EQ(after.body, "2345");
  }
}

// Caddy passes each slice on as it comes: the first bytes reach the client while the fake is still
// sending, and the capped transfer completes whole.
TEST(CaddyProxy, StreamsACappedBodyAsItArrives) {
  FakeGoogle fake;
  // The body is three times the cap, so the fake is still sending when the first block reaches the
  // client.
  const std::string bytes = patterned(768 * 1024);
  fake.seed_file_content("capped", bytes);
  fake.set_bandwidth_cap(256 * 1024);
  CaddyProxy proxy(fake.port());
  const auto client = client_for(proxy);

  std::string received;
  std::size_t in_flight_at_first_block = 0;
  const Response r = client->send({.url = proxy.base_url() + "/drive/v3/files/capped?alt=media",
                                   .headers = kBearer,
                                   .on_body = [&](std::string_view block) {
                                     // On the first block only, the peak is reset to the requests
                                     // open at that moment: 1 means the fake's request was still
                                     // running, 0 that caddy waited for the whole body.
                                     if (received.empty()) {
                                       fake.reset_peak_concurrent_requests();  // to the requests open now
                                       in_flight_at_first_block = fake.peak_concurrent_requests();
                                     }
                                     received.append(block);
                                     return true;
                                   }});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(in_flight_at_first_block, 1u) << "caddy held the body back until the fake had sent it all";
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "the capped body arrived changed";
}

// One proxy answers the same bytes over each protocol, advertises HTTP/3 on the others, and tells
// the fake which protocol each request came over.
TEST(CaddyProxy, Http3ProxyAnswersEveryProtocolAndTheFakeLogsWhichCame) {
  FakeGoogle fake;
  const std::string bytes = patterned(300000);
  fake.serve_static("/blobs/b", bytes, "application/octet-stream");
  // With Udp::Http3 caddy serves HTTP/3 on the UDP side of the same port, and its TCP answers
  // advertise it.
  CaddyProxy proxy(fake.port(), CaddyProxy::Udp::Http3);

  struct Case {
    std::string protocol;
    std::function<std::string()> fetch;  // the body got
  };
  // Each protocol string is what caddy puts in X-Client-Proto for that protocol and what the fake
  // logs as client_protocol.
  const std::vector<Case> cases = {
      {"HTTP/3.0", [&] { return fetch_over_h3(proxy.port(), {"/blobs/b"})["b"]; }},
      {"HTTP/2.0",
       [&] {
         // CURL_HTTP_VERSION_2TLS asks for HTTP/2 over TLS; the TCP answer must still advertise
         // HTTP/3 on the same port.
         const CurlAnswer a = fetch_with_curl(proxy, "/blobs/b", CURL_HTTP_VERSION_2TLS);
         EXPECT_EQ(a.status, 200);
         EXPECT_EQ(a.alt_svc, alt_svc_h3(proxy));
         return a.body;
       }},
      {"HTTP/1.1",
       [&] {
         const CurlAnswer a = fetch_with_curl(proxy, "/blobs/b", CURL_HTTP_VERSION_1_1);
         EXPECT_EQ(a.status, 200);
         EXPECT_EQ(a.alt_svc, alt_svc_h3(proxy));
         return a.body;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    // Clearing the log leaves exactly this case's request to check.
    fake.clear_requests();
    const std::string body = c.fetch();
    EXPECT_EQ(body.size(), bytes.size());
    EXPECT_TRUE(body == bytes) << "the body arrived changed";
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].client_protocol, c.protocol);
    EXPECT_EQ(log[0].status, 200);
  }

  // A Drive media request over HTTP/3 reaches its route with its query (gtlsclient sends no token).
  fake.clear_requests();
  // gtlsclient sends no Authorization, so the fake answers 401, yet the request must still arrive
  // with its path and query split apart.
  fetch_over_h3(proxy.port(), {"/drive/v3/files/f?alt=media"});
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u) << read_all(proxy.log_file());
  EXPECT_EQ(log[0].path, "/drive/v3/files/f");
  EXPECT_EQ(log[0].query, "alt=media");
  EXPECT_EQ(log[0].status, 401);
  EXPECT_EQ(log[0].client_protocol, "HTTP/3.0");
}

// A resumable upload's start, its 308s with Range and its Location, and a redirect cross the proxy
// unchanged; the fake sees the client's HTTP/2.
TEST(CaddyProxy, UploadsAndRedirectsCrossUnchanged) {
  FakeGoogle fake;
  CaddyProxy proxy(fake.port(), CaddyProxy::Udp::Http3);
  const auto client = client_for(proxy);
  const std::string bytes = patterned(300000);
  // 300000 bytes in 262144-byte chunks take two PUTs: bytes 0 to 262143, then 262144 to 299999.
  constexpr std::size_t kChunk = 256 * 1024;

  http::HeaderList start_headers = kBearer;
  start_headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  start_headers.emplace_back("X-Upload-Content-Length", std::to_string(bytes.size()));
  const Response start =
      client->send({.method = "POST",
                    .url = proxy.base_url() + "/upload/drive/v3/files?uploadType=resumable",
                    .headers = start_headers,
                    .body = R"({"name":"up.bin"})",
                    .follow_redirects = false});
  ASSERT_EQ(start.status, 200) << start.body;
  const std::string session = start.header("Location").value_or("");
  // The session URL must lead back through the proxy's base URL, so the PUTs below go through
  // caddy too.
  EXPECT_TRUE(
      session.starts_with(proxy.base_url() + "/upload/drive/v3/files?uploadType=resumable&upload_id="))
      << session;

  // put(from, to) sends bytes [from, to) with an inclusive Content-Range: put(0, 262144) sends
  // "bytes 0-262143/300000".
  const auto put = [&](std::size_t from, std::size_t to) {
    return client->send(
        {.method = "PUT",
         .url = session,
         .headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
                                           std::to_string(bytes.size())}},
         .body = bytes.substr(from, to - from),
         .follow_redirects = false});
  };
  const Response first = put(0, kChunk);
  // 308 with Range "bytes=0-262143" is the fake's word that the first chunk was kept whole.
  EXPECT_EQ(first.status, 308);
  EXPECT_EQ(first.header("Range").value_or(""), "bytes=0-" + std::to_string(kChunk - 1));
  const Response last = put(kChunk, bytes.size());
  ASSERT_EQ(last.status, 200) << last.body;
  // The final answer carries the new file's id, which is how the stored bytes are looked up in the
  // fake.
  const auto id = nlohmann::json::parse(last.body).at("id").get<std::string>();
  const auto kept = fake.file_content(id);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept == bytes) << "the uploaded bytes arrived changed";

  // A 302 pointing at another host; with follow_redirects off the client must hand back the 302
  // and its Location as the fake sent them.
  fake.push_fault("GET /drive/v3/files/f",
                  {.status = 302, .headers = {{"Location", "https://elsewhere.test/x?y=1"}}});
  const Response moved = client->send({.url = proxy.base_url() + "/drive/v3/files/f?alt=media",
                                       .headers = kBearer,
                                       .follow_redirects = false});
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.header("Location").value_or(""), "https://elsewhere.test/x?y=1");

  const auto log = fake.requests();
  // Four requests: the upload's start, its two PUTs and the redirected GET, so log[1] is the first
  // PUT.
  ASSERT_EQ(log.size(), 4u);
  for (const auto& entry : log)
    EXPECT_EQ(entry.client_protocol, "HTTP/2.0") << entry.method << " " << entry.path;
  EXPECT_EQ(log[1].header("content-range"), "bytes 0-262143/300000");
}

// HTTPS over TCP works and advertises HTTP/3, while the same port on UDP swallows the QUIC handshake.
TEST(CaddyProxy, BlackHoleSwallowsHttp3WhileTcpAnswers) {
  FakeGoogle fake;
  fake.seed_file_content("f", "0123456789");
  CaddyProxy proxy(fake.port(), CaddyProxy::Udp::BlackHole);
  // black_hole() is non-null only under Udp::BlackHole, and it must sit at the proxy's port.
  ASSERT_NE(proxy.black_hole(), nullptr);
  EXPECT_EQ(proxy.black_hole()->port(), proxy.port());

  const Response r =
      client_for(proxy)->send({.url = proxy.base_url() + "/drive/v3/files/f?alt=media", .headers = kBearer});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "0123456789");
  // TCP still advertises HTTP/3 at the port whose UDP side swallows everything, as a firewall
  // dropping UDP would leave it.
  EXPECT_EQ(r.header("Alt-Svc").value_or(""), alt_svc_h3(proxy));

  // A one-second handshake limit lets gtlsclient give up quickly; no handshake means no body saved
  // and an empty map.
  EXPECT_TRUE(fetch_over_h3(proxy.port(), {"/drive/v3/files/f?alt=media"}, "1s").empty());
  // Datagrams counted by the hole show the QUIC packets reached it and were dropped, not refused.
  EXPECT_GT(proxy.black_hole()->datagrams(), 0u);
  // Only the TCP request ever reached the fake.
  EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
}  // namespace zephlane::testing
