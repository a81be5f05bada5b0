// QuicConnection: one QUIC connection with HTTP/3 on it (ngtcp2, nghttp3, GnuTLS), driven on
// the thread that uses it: step() sends what is due (paced, in GSO batches), waits for a
// packet, a timer, a wake-up or a deadline, and handles what came. No thread of its own: a
// connection carries one request at a time and rests in the backend's pool between requests.
//
//   QuicConnection c(target, credentials, options);  // socket and TLS session, nothing sent yet
//   while (!c.handshake_done()) c.step(deadline);      // throws QuicFailure
//   auto stream = c.open_request(headers, has_body);
//   c.step(deadline); ... c.give_credit(*stream, n); ... c.cancel(*stream);
#pragma once

#include <gnutls/gnutls.h>
#include <nghttp3/nghttp3.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "http/quic/h3_stream.h"
#include "http/quic/udp_socket.h"

namespace zephlane::http {

class TlsCredentials;

// Why a connection ended; the exchange turns it into an ErrorKind by what had happened so far.
class QuicFailure : public std::runtime_error {
 public:
  enum class Cause {
    HandshakeTimeout,  // ngtcp2's handshake timer
    IdleTimeout,       // nothing heard for the idle time-out
    Tls,               // the TLS handshake failed (certificate, ALPN, alert)
    PeerClosed,        // the peer sent CONNECTION_CLOSE or a stateless reset
    Network,           // the socket failed (e.g. ICMP unreachable)
    Protocol,          // ngtcp2 or nghttp3 found the exchange broken
  };
  QuicFailure(Cause cause, std::string detail) : std::runtime_error(detail), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

struct QuicTarget {
  std::string host;  // for SNI and certificate verification
  sockaddr_storage address{};
  socklen_t address_length = 0;
};

struct QuicOptions {
  std::chrono::milliseconds handshake_timeout{6000};
  std::chrono::milliseconds idle_timeout{30000};
  std::uint64_t stream_window = 8 * 1024 * 1024;
  std::uint64_t connection_window = 12 * 1024 * 1024;
};

class QuicConnection {
 public:
  using Clock = std::chrono::steady_clock;

  QuicConnection(const QuicTarget& target, std::shared_ptr<const TlsCredentials> credentials,
                 const QuicOptions& options);
  ~QuicConnection();  // closes politely when still open
  QuicConnection(const QuicConnection&) = delete;
  QuicConnection& operator=(const QuicConnection&) = delete;

  // Sends what is due, waits until something comes, a timer is due, wake() is called or
  // `until` passes, and handles it. Throws QuicFailure once the connection has ended.
  void step(Clock::time_point until);
  // Handles what came while the connection rested, without waiting. False when it is no use.
  bool refresh();
  // Sends what is due now (after giving credit or cancelling a stream).
  void flush();

  // Makes the next or current step() return at once; any thread may call it.
  void wake();
  // Forgets wake-ups meant for an earlier request.
  void clear_wake();

  bool handshake_done() const { return h3_ != nullptr; }
  // Open, no GOAWAY, and able to take a new request stream.
  bool usable() const;
  // Nanoseconds of QUIC idle time-out agreed with the peer (0 when none).
  std::chrono::milliseconds agreed_idle_timeout() const;
  // Pings while a request waits on a slow peer, so the connection is not idled out.
  void set_keep_alive(bool on);

  // Opens a request stream and submits its header block; a body is pulled with feed_body().
  // Throws QuicFailure when no stream can be opened now.
  std::shared_ptr<H3Stream> open_request(const std::vector<std::pair<std::string, std::string>>& fields,
                                         bool has_body, std::uint64_t body_size);
  // Tells nghttp3 that more body chunks wait in `stream`.
  void body_filled(H3Stream& stream);
  // Gives back flow-control credit for `bytes` of DATA payload the exchange took.
  void give_credit(H3Stream& stream, std::size_t bytes);
  // Aborts the stream both ways (STOP_SENDING and RESET_STREAM) and sends that at once.
  void cancel(H3Stream& stream, std::uint64_t app_error_code);
  // Stops sending the rest of the request body (the answer came first).
  void cancel_send(H3Stream& stream, std::uint64_t app_error_code);
  // The request is over; the stream is dropped once QUIC closes it.
  void release(H3Stream& stream);

  // Whether the peer announced GOAWAY for streams from `stream_id` on.
  bool goaway_covers(std::int64_t stream_id) const { return goaway_ && stream_id >= goaway_id_; }

  const std::string& host() const { return host_; }
  Clock::time_point last_used() const { return last_used_; }
  void touch_used() { last_used_ = Clock::now(); }

 private:
  friend struct QuicCallbacks;

  void start_http3();
  void read_packets();
  void handle_expiry();
  void send_batch(const std::uint8_t* data, std::size_t size, std::size_t segment);
  [[noreturn]] void fail(QuicFailure::Cause cause, std::string detail, bool send_close);
  void fail_liberr(int liberr, const char* where);
  void check_failed() const;
  std::string tls_detail() const;
  H3Stream* stream_of(std::int64_t stream_id) const;
  void drop_stream(std::int64_t stream_id);
  void extend(std::int64_t stream_id, std::size_t bytes);

  std::string host_;
  std::shared_ptr<const TlsCredentials> credentials_;
  QuicOptions options_;
  UdpSocket socket_;
  int wake_fd_ = -1;
  gnutls_session_t session_ = nullptr;
  ngtcp2_crypto_conn_ref conn_ref_{};
  ngtcp2_conn* conn_ = nullptr;
  nghttp3_conn* h3_ = nullptr;
  ngtcp2_connection_close_error last_error_{};
  std::map<std::int64_t, std::shared_ptr<H3Stream>> streams_;
  bool goaway_ = false;
  std::int64_t goaway_id_ = 0;
  bool handshake_completed_ = false;
  std::unique_ptr<QuicFailure> failure_;
  std::vector<std::uint8_t> tx_;
  std::vector<std::uint8_t> rx_;
  Clock::time_point last_used_ = Clock::now();
};

// A stop callback that wakes the connection's step(), so a stop request ends a wait at once:
//   std::stop_callback<WakeOnStop> wake(stop, WakeOnStop{&connection});
struct WakeOnStop {
  QuicConnection* connection;
  void operator()() const noexcept { connection->wake(); }
};

}  // namespace zephlane::http
