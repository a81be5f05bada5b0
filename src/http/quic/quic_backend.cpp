// The HTTP/3 backend: parses the URL, checks out a resting connection or makes one (resolving
// the host and running the handshake within the connect time-out), runs the exchange, follows
// redirects as libcurl does and gives the connection back to the pool.
#include "http/quic/quic_backend.h"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "http/http_failure.h"
#include "http/quic/h3_exchange.h"
#include "http/quic/quic_connection.h"
#include "http/quic/quic_pool.h"
#include "http/quic/tls_credentials.h"

namespace zephlane::http {
namespace {

using Clock = std::chrono::steady_clock;

// Ten redirects are followed; the eleventh redirect answer throws once the counter in send reaches
// this value.
constexpr int kMaxRedirects = 10;
// Offered to the server as our idle timeout; agreed_idle_timeout takes the smaller of this and the
// server's.
constexpr std::chrono::milliseconds kIdleTimeout{30000};

// Lets unique_ptr free a CURLU handle, so every early return in parse_target and resolve_location
// releases it.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies one part out of libcurl and frees libcurl's string. A failed get gives nullopt, which
// callers cover with value_or: without CURLU_DEFAULT_PORT, the port part fails when the URL names
// none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

struct Target {
  std::string url;
  std::string scheme;
  std::string host;  // without IPv6 brackets
  int port = 443;
  std::string authority;  // host[:port] as the request names it
  std::string path;       // path and query
};

std::optional<Target> parse_target(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Target t;
  t.url = url_part(url.get(), CURLUPART_URL).value_or(text);
  t.scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  std::string host = url_part(url.get(), CURLUPART_HOST).value_or("");
  const auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty() || !port) return std::nullopt;
  t.port = std::atoi(port->c_str());
  t.authority = host;
  // Only a port written in the URL goes into the authority; the default one does not.
  if (url_part(url.get(), CURLUPART_PORT)) t.authority += ":" + *port;
  // Brackets come off so getaddrinfo and the TLS name check get the bare address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  t.host = host;
  t.path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  if (auto query = url_part(url.get(), CURLUPART_QUERY)) t.path += "?" + *query;
  return t;
}

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  return url_part(url.get(), CURLUPART_URL);
}

// Scheme and host compare without case, the port exactly; send uses it to decide whether
// credentials go on.
bool same_origin(const Target& a, const Target& b) {
  return equals_ignore_case(a.scheme, b.scheme) && equals_ignore_case(a.host, b.host) && a.port == b.port;
}

// send loops over redirects, run_once over connection attempts, and connect over resolved
// addresses; pool_ keeps connections between requests.
class QuicBackend : public HttpBackend {
 public:
  explicit QuicBackend(const ClientSettings& settings)
      : settings_(settings),
        credentials_(TlsCredentials::shared(settings.extra_roots_pem)),
        pool_(settings.idle_connection_keep, settings.max_idle_connections_per_host) {
    options_.handshake_timeout = settings.connect_timeout;
    options_.idle_timeout = kIdleTimeout;
  }

  // The total deadline is fixed once, so it spans every redirect, retry and handshake of this
  // request.
  Response send(const Request& request, std::stop_token stop) override {
    if (stop.stop_requested()) throw cancelled_error(request.url);
    check_request_headers(request);
    std::optional<Clock::time_point> deadline;
    if (settings_.total_timeout) deadline = Clock::now() + *settings_.total_timeout;

    ExchangeRequest exchange;
    exchange.request = &request;
    exchange.method = request.method;
    exchange.headers = request.headers;
    exchange.user_agent = settings_.user_agent;
    std::string url = request.url;
    // One pass per hop; exchange carries the method, body choice and headers from one hop to the
    // next.
    for (int redirects = 0;; ++redirects) {
      const std::optional<Target> target = parse_target(url);
      if (!target) {
        throw http_failure(ErrorKind::Other, "error sending request", url, {"the URL does not parse"});
      }
      // This also catches a redirect to plain http.
      if (!equals_ignore_case(target->scheme, "https")) {
        // Connect: the caller then falls back to a client that speaks this scheme.
        throw http_failure(ErrorKind::Connect, "error trying to connect", url, {"HTTP/3 needs an https URL"});
      }
      exchange.url = target->url;
      exchange.authority = target->authority;
      exchange.path = target->path;
      exchange.may_redirect = request.follow_redirects;
      ExchangeOutcome outcome = run_once(*target, exchange, stop, deadline);
      // No redirect to follow: this is the final answer, labelled with the last hop's URL.
      if (!outcome.redirect_to) {
        outcome.response.http_version = "H3/QUIC";
        outcome.response.effective_url = target->url;
        return std::move(outcome.response);
      }
      if (redirects == kMaxRedirects) {
        throw http_failure(ErrorKind::Other, "error sending request", target->url,
                           {"Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"});
      }
      const std::optional<std::string> next = resolve_location(target->url, *outcome.redirect_to);
      const std::optional<Target> next_target = next ? parse_target(*next) : std::nullopt;
      if (!next_target) {
        throw http_failure(ErrorKind::Other, "error sending request", target->url,
                           {"the redirect location does not parse"});
      }
      // 307 and 308 hit neither branch, so they keep the method and body.
      const int status = outcome.response.status;
      // As libcurl: 303 turns anything but HEAD into GET, 301 and 302 turn POST into GET.
      if ((status == 303 && exchange.method != "HEAD") ||
          ((status == 301 || status == 302) && exchange.method == "POST")) {
        exchange.method = "GET";
        exchange.send_body = false;
      }
      // A body held in memory is sent again, as is a streamed body of size 0; a streamed body with
      // bytes has already been read from its source.
      if (exchange.send_body && request.body_source && request.body_source->size > 0) {
        throw http_failure(ErrorKind::Request, "error sending request", target->url,
                           {"a streamed request body cannot be sent again after a redirect"});
      }
      // Removed headers stay removed for the rest of the chain, even if a later hop returns to the
      // first origin.
      if (!same_origin(*target, *next_target)) {
        // Credentials never follow a redirect to another host, port or scheme.
        std::erase_if(exchange.headers, [](const auto& header) {
          return equals_ignore_case(header.first, "authorization") ||
                 equals_ignore_case(header.first, "cookie");
        });
      }
      url = next_target->url;
    }
  }

 private:
  // At most one retry: a connection taken from the pool that fails on the first attempt with a
  // Request error, before any answer and before any body byte was read, and without a stop. The
  // connection goes back to the pool on every path.
  ExchangeOutcome run_once(const Target& target, const ExchangeRequest& exchange, const std::stop_token& stop,
                           std::optional<Clock::time_point> deadline) {
    ExchangeLimits limits{stop, deadline, settings_.stall_timeout};
    for (int attempt = 0;; ++attempt) {
      // nullptr means no resting connection for this host and port, so a new one is made.
      std::unique_ptr<QuicConnection> connection = pool_.checkout(target.host, target.port);
      const bool reused = connection != nullptr;
      if (!connection) connection = connect(target, stop, deadline);
      ExchangeProgress progress;
      try {
        ExchangeOutcome outcome = run_exchange(*connection, exchange, limits, progress);
        pool_.give_back(target.host, target.port, std::move(connection));
        return outcome;
      } catch (HttpError& error) {
        // A resting connection the server had already dropped: once more on a new one, when
        // nothing of the request is lost.
        const bool retry = reused && attempt == 0 && error.kind() == ErrorKind::Request &&
                           !progress.answer_started && progress.body_bytes_read == 0 &&
                           !stop.stop_requested();
        pool_.give_back(target.host, target.port, std::move(connection));
        if (progress.answer_started) error.mark_answer_started();
        if (!retry) throw;
      } catch (...) {
        pool_.give_back(target.host, target.port, std::move(connection));
        throw;
      }
    }
  }

  // The handshake gets the connect time-out or what is left of the total one, whichever ends
  // first: 10 s against 5 s left gives 5 s.
  std::unique_ptr<QuicConnection> connect(const Target& target, const std::stop_token& stop,
                                          std::optional<Clock::time_point> total_deadline) {
    auto deadline = Clock::now() + settings_.connect_timeout;
    if (total_deadline) deadline = std::min(deadline, *total_deadline);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(target.port);
    if (const int rv = ::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found); rv != 0) {
      throw http_failure(ErrorKind::Connect, "error trying to connect", target.url,
                         {"could not resolve host: " + target.host, ::gai_strerror(rv)});
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    std::string last_cause = "no address";
    // Each address gets a new connection; only network failures and system errors move on to the
    // next, every other failure ends the attempt.
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
      QuicTarget quic_target;
      quic_target.host = target.host;
      // The copy is bounded by the storage, while address_length keeps the resolver's length.
      std::memcpy(&quic_target.address, address->ai_addr,
                  std::min<std::size_t>(address->ai_addrlen, sizeof quic_target.address));
      quic_target.address_length = address->ai_addrlen;
      try {
        auto connection = std::make_unique<QuicConnection>(quic_target, credentials_, options_);
        // While this block runs, a stop request invokes WakeOnStop with the connection; leaving
        // the block unregisters it.
        std::stop_callback<WakeOnStop> wake(stop, WakeOnStop{connection.get()});
        while (!connection->handshake_done()) {
          if (stop.stop_requested()) throw cancelled_error(target.url);
          if (Clock::now() >= deadline) {
            throw http_failure(ErrorKind::Timeout, "operation timed out", target.url,
                               {"the QUIC handshake did not finish within " +
                                std::to_string(settings_.connect_timeout.count()) + " ms"});
          }
          connection->step(deadline);
        }
        return connection;
      } catch (const QuicFailure& failure) {
        // A handshake time-out ends the attempt as Timeout; a network failure tries the next
        // address; every other cause is a Connect error.
        switch (failure.cause()) {
          case QuicFailure::Cause::HandshakeTimeout:
            throw http_failure(ErrorKind::Timeout, "operation timed out", target.url, {failure.what()});
          case QuicFailure::Cause::Network:
            // Refused or unreachable here: the next address may answer.
            last_cause = failure.what();
            continue;
          default:
            throw http_failure(ErrorKind::Connect, "error trying to connect", target.url, {failure.what()});
        }
      } catch (const std::system_error& error) {
        last_cause = error.what();
      } catch (const HttpError&) {
        throw;
      } catch (const std::exception& error) {
        throw http_failure(ErrorKind::Connect, "error trying to connect", target.url, {error.what()});
      }
    }
    // Every address failed with a network or system error; the last cause is reported, or "no
    // address" if the list was empty.
    throw http_failure(ErrorKind::Connect, "error trying to connect", target.url, {last_cause});
  }

  ClientSettings settings_;
  std::shared_ptr<const TlsCredentials> credentials_;
  QuicOptions options_;
  QuicPool pool_;
};

}  // namespace

// Builds the backend; the TLS credentials and the pool are set up in its constructor.
std::unique_ptr<HttpBackend> make_quic_backend(const ClientSettings& settings) {
  return std::make_unique<QuicBackend>(settings);
}

}  // namespace zephlane::http
