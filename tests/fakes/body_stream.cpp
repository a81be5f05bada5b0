// Reading an upload's body as it arrives, paced by the upload bandwidth cap.
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "fakes/router.h"

namespace zephlane::fakes {
namespace {

using Clock = std::chrono::steady_clock;

// Waits shorter than this are saved up: sleeping for every few KiB would oversleep and undercut the cap.
constexpr auto kMinWait = std::chrono::milliseconds(2);
// The server library reads bodies 4 KiB at a time, with a poll before every TLS record and two
// reads for each; reading the record layer directly, with read-ahead into a large buffer (see
// kTlsReadBuffer), takes a body in far fewer system calls.
constexpr std::size_t kDirectPiece = 256 * 1024;
// As long as the server library waits for a silent client.
constexpr int kReadTimeoutMs = 30'000;

// Reads `length` bytes of TLS application data from `ssl` into `sink`; false when the connection
// broke, went silent, or `sink` said stop.
bool read_tls(SSL* ssl, std::uint64_t length, const StopSignal& stop,
              const std::function<bool(const char*, std::size_t)>& sink) {
  static thread_local std::unique_ptr<char[]> buffer(new char[kDirectPiece]);
  SSL_set_read_ahead(ssl, 1);
  bool whole = true;
  while (length > 0) {
    const int want = static_cast<int>(std::min<std::uint64_t>(length, kDirectPiece));
    const int got = SSL_read(ssl, buffer.get(), want);
    if (got <= 0) {
      pollfd wait{.fd = SSL_get_fd(ssl), .events = POLLIN, .revents = 0};
      if (SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ || ::poll(&wait, 1, kReadTimeoutMs) <= 0) {
        whole = false;
        break;
      }
      continue;
    }
    length -= static_cast<std::uint64_t>(got);
    if (stop.raised() || !sink(buffer.get(), static_cast<std::size_t>(got))) {
      whole = false;
      break;
    }
  }
  SSL_set_read_ahead(ssl, 0);
  // The server library polls the socket whenever no decrypted bytes wait, so a record read ahead
  // (a request sent before this one's answer) is decrypted now rather than left unseen.
  if (whole && SSL_has_pending(ssl) == 1) {
    char next;
    SSL_peek(ssl, &next, 1);
  }
  return whole;
}

}  // namespace

BodyStream::BodyStream(const httplib::Request& req, const httplib::ContentReader& reader, FakeState& state)
    : reader_(reader), state_(state), ssl_(const_cast<SSL*>(req.ssl)) {
  chunked_ = strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
  const std::string length = req.get_header_value("Content-Length");
  std::from_chars(length.data(), length.data() + length.size(), declared_length_);
  // A request with neither has no body (the server library would wait for the connection to end).
  has_body_ = chunked_ || declared_length_ > 0;
}

bool BodyStream::read(const std::function<bool(const char* data, std::size_t size)>& sink) {
  if (consumed_) return whole_;
  consumed_ = true;
  if (!has_body_) return true;
  // Unpaced and of known length: straight from the connection, in large pieces.
  if (ssl_ != nullptr && !chunked_ && state_.upload_bandwidth_cap.load() == 0) {
    whole_ = read_tls(ssl_, declared_length_, state_.stop, sink);
    return whole_;
  }
  Clock::time_point ready_at{};
  whole_ = reader_([&](const char* data, std::size_t size) {
    const std::uint64_t cap = state_.upload_bandwidth_cap.load();
    if (cap > 0) {
      const auto now = Clock::now();
      ready_at = std::max(ready_at, now) + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(double(size) / double(cap)));
      if (ready_at - now > kMinWait && !state_.stop.sleep_until(ready_at)) return false;
    }
    if (state_.stop.raised()) return false;
    return sink(data, size);
  });
  return whole_;
}

bool BodyStream::finish() {
  return read([](const char*, std::size_t) { return true; });
}

}  // namespace zephlane::fakes
