// HttpClient: one configured HTTP client. A client is a shared handle over one transport
// backend (libcurl for HTTP/1.1 and HTTP/2, our QUIC layer for HTTP/3) with fixed settings;
// every request runs on the calling thread. Concurrent requests through one client use
// separate connections, never one multiplexed connection: parallel connections are what
// carry transfer speed.
//
//   auto client = HttpClient::build(settings);           // throws HttpBuildError
//   Response r = client->send({.url = u, .headers = {{"Authorization", "Bearer " + t}}}, stop);
//   // throws HttpError; a stop request ends the exchange at once with ErrorKind::Cancelled
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http_error.h"

namespace zephlane::http {

class HttpBackend;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class HttpVersion { Http11Or2, Http3Only };

struct ClientSettings {
  HttpVersion version = HttpVersion::Http11Or2;
  std::chrono::milliseconds connect_timeout{15000};
  std::optional<std::chrono::milliseconds> total_timeout;  // none: no limit on the whole request
  // With no total time-out, a request fails when nothing arrives for this long while
  // it waits to read (time spent inside our own body callbacks, e.g. a throttle wait, does not count).
  std::chrono::milliseconds stall_timeout{60000};
  std::chrono::milliseconds idle_connection_keep{90000};
  int max_idle_connections_per_host = 8;
  bool tcp_nodelay = true;
  // Redirects lead only to https addresses: one to http fails the request, nothing sent there.
  // (The HTTP/3 backend follows https only in any case.)
  bool https_redirects_only = false;
  std::string user_agent;
  std::vector<std::string> extra_roots_pem;  // added beside the system roots, never replacing them
};

// A request body pulled as it is sent: `read` fills the buffer and returns the bytes written
// (0 only at the end); it may throw to abort the request (the error becomes ErrorKind::Body).
struct BodySource {
  std::uint64_t size = 0;
  std::function<std::size_t(std::span<char>)> read;
};

struct Request {
  std::string method = "GET";
  std::string url;
  HeaderList headers;                     // sent in this order
  std::optional<std::string> body;        // a body held in memory, or
  std::optional<BodySource> body_source;  // one pulled as it goes
  bool follow_redirects = true;           // at most 10; upload requests pass false
  bool accept_encoding = true;            // false: ask for no content encoding
  // Streamed response body of a 2xx answer: called per received block; return false to stop
  // early (the response then counts as complete with stopped_early set). Without it, and for
  // any other status (so its error text can be read), the body is collected into Response::body.
  std::function<bool(std::string_view)> on_body;
  // Called once the status line and headers are in, before any body block.
  std::function<void(int status, const HeaderList& headers)> on_headers;
};

// Header names and schemes compare this way: ASCII letters without regard to case.
bool equals_ignore_case(std::string_view a, std::string_view b);

// The first header called `name` (case-insensitive), as on_headers and Response hand them over.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

struct Response {
  int status = 0;
  std::string http_version;  // "H1.1", "H2", "H3/QUIC" or "HTTP"
  HeaderList headers;        // names as received, in order (of the last answer after redirects)
  std::string body;
  bool stopped_early = false;
  std::string effective_url;
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

class HttpClient {
 public:
  // Http11Or2 builds the libcurl backend, Http3Only the QUIC one (HTTP/3 with no negotiation).
  static std::shared_ptr<HttpClient> build(ClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Response send(const Request& request, std::stop_token stop = {});
  const ClientSettings& settings() const;

 private:
  HttpClient(ClientSettings settings, std::unique_ptr<HttpBackend> backend);
  ClientSettings settings_;
  std::unique_ptr<HttpBackend> backend_;
};

}  // namespace zephlane::http
