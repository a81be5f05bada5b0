// One HTTP/3 request and its answer on a connection that is already up: submits the header
// block, pulls the request body from memory or its BodySource with flow control, and hands
// the answer to the request's callbacks on the calling thread, giving back stream credit only
// as the bytes are taken. A redirect answer the caller will follow is read and dropped.
//
//   ExchangeProgress progress;
//   ExchangeOutcome out = run_exchange(connection, exchange_request, limits, progress);  // throws HttpError
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "http/http_client.h"
#include "http/quic/quic_connection.h"

namespace zephlane::http {

struct ExchangeRequest {
  const Request* request = nullptr;  // callbacks, headers, body
  std::string method;
  std::string url;        // for error texts
  std::string authority;  // host[:port]
  std::string path;       // path and query
  HeaderList headers;     // the request's, less what a redirect dropped
  bool send_body = true;  // false once a redirect turned the request into a GET
  std::string user_agent;
  bool may_redirect = false;  // a 3xx with a Location is returned, not delivered
};

struct ExchangeLimits {
  std::stop_token stop;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // the total time-out
  std::chrono::milliseconds stall_timeout{60000};
};

struct ExchangeOutcome {
  Response response;  // status, headers, body (unless streamed), stopped_early
  std::optional<std::string> redirect_to;
};

// What had happened when an exchange failed: whether it may be sent again on a new connection.
struct ExchangeProgress {
  bool answer_started = false;
  std::uint64_t body_bytes_read = 0;  // taken from the BodySource
};

ExchangeOutcome run_exchange(QuicConnection& connection, const ExchangeRequest& request,
                             const ExchangeLimits& limits, ExchangeProgress& progress);

}  // namespace zephlane::http
