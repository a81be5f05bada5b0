/*
 * Runs one QUIC client connection over a UDP socket: ngtcp2 carries the transport, GnuTLS the
 * handshake and nghttp3 the HTTP/3 framing, all driven from the calling thread. step sends what is
 * pending, waits in ppoll on the socket and a wake eventfd until the next ngtcp2 timer or the
 * caller's deadline, then reads datagrams and runs expired timers. The library callbacks in
 * QuicCallbacks land on the connection and on the H3Stream each request stream carries as user
 * data, filling its answer fields and setting progress. Receive credit goes back through extend:
 * at once for framing bytes and for streams whose request has ended, otherwise only when the
 * caller passes taken bytes to give_credit. The first error is kept in failure_ and rethrown by
 * every later fail, check_failed and flush, so a failed connection stays failed.
 */
#include "http/quic/quic_connection.h"

#include <arpa/inet.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "http/quic/tls_credentials.h"

namespace zephlane::http {
namespace {

// TLS 1.3 only, the ciphers and groups QUIC uses; no middlebox compatibility mode.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-SECP256R1:+GROUP-X25519:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";
// Datagram reads per step before the exchange takes the data (each up to a 64 KiB GRO batch).
constexpr int kReadsPerStep = 8;
// The keep-alive period set_keep_alive hands to ngtcp2 when it is switched on.
constexpr std::chrono::seconds kKeepAlive{10};
// Caps the bytes of one GSO batch in flush: with a 1200-byte path size, 65000 / 1200 gives at most
// 54 packets per send, before the kMaxSegments cap.
constexpr std::size_t kMaxGsoBytes = 65000;

// ngtcp2 timestamps are nanoseconds on the steady clock, so ngtcp2 expiries and the caller's
// deadlines can be compared directly in step.
ngtcp2_tstamp timestamp(std::chrono::steady_clock::time_point t) {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

ngtcp2_tstamp now_ns() {
  return timestamp(std::chrono::steady_clock::now());
}

// Throws rather than leaving a connection ID with unfilled bytes; the constructor uses it for both
// initial IDs.
void random_bytes(std::uint8_t* data, std::size_t length) {
  if (gnutls_rnd(GNUTLS_RND_RANDOM, data, length) != 0) throw std::runtime_error("no random bytes");
}

// Server Name Indication may not carry an IP address, so the constructor sets the server name only
// for DNS names; inet_pton needs the bare address, without IPv6 brackets.
bool is_ip_literal(const std::string& host) {
  in6_addr address6;
  in_addr address4;
  return inet_pton(AF_INET, host.c_str(), &address4) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &address6) == 1;
}

}  // namespace

// The C callbacks of ngtcp2 and nghttp3, forwarding to the connection and its streams.
struct QuicCallbacks {
  // user_data is the `this` the constructor and start_http3 passed to ngtcp2_conn_client_new and
  // nghttp3_conn_client_new.
  static QuicConnection& self(void* user_data) { return *static_cast<QuicConnection*>(user_data); }

  // ngtcp2's GnuTLS helpers find the ngtcp2_conn through conn_ref_, which the constructor stores
  // as the session pointer.
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) {
    return static_cast<QuicConnection*>(ref->user_data)->conn_;
  }

  static void rand(std::uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx*) {
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, length);
  }

  // Fills a new connection ID of the requested length and its stateless reset token with random
  // bytes; any RNG failure fails the callback, and with it the packet being read.
  static int get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen,
                                   void*) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, cidlen) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = cidlen;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) {
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  // The flag is set before start_http3 so it holds even if HTTP/3 cannot start; exceptions must
  // not cross the C library, so a throw becomes a callback failure.
  static int handshake_completed(ngtcp2_conn*, void* user_data) {
    QuicConnection& c = self(user_data);
    c.handshake_completed_ = true;
    try {
      c.start_http3();
    } catch (...) {
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  // Before HTTP/3 is up no stream has a reader, so the bytes are dropped and their credit returned
  // at once; otherwise nghttp3 parses them, and a parse error stores its HTTP/3 code in
  // last_error_ for the close frame that fail_liberr sends.
  static int recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id, std::uint64_t,
                              const std::uint8_t* data, std::size_t length, void* user_data, void*) {
    QuicConnection& c = self(user_data);
    if (c.h3_ == nullptr) {
      c.extend(stream_id, length);
      return 0;
    }
    const nghttp3_ssize consumed =
        nghttp3_conn_read_stream(c.h3_, stream_id, data, length, (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
    if (consumed < 0) {
      ngtcp2_connection_close_error_set_application_error(
          &c.last_error_, nghttp3_err_infer_quic_app_error_code(static_cast<int>(consumed)), nullptr, 0);
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // Framing bytes nghttp3 used up get their credit back now; DATA payload once the exchange took it.
    c.extend(stream_id, static_cast<std::size_t>(consumed));
    return 0;
  }

  // Forwards acknowledged bytes to nghttp3, which reports them per stream through
  // h3_acked_stream_data.
  static int acked_stream_data_offset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t,
                                      std::uint64_t length, void* user_data, void*) {
    QuicConnection& c = self(user_data);
    if (c.h3_ == nullptr) return 0;
    if (nghttp3_conn_add_ack_offset(c.h3_, stream_id, length) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    return 0;
  }

  // A close without an application code counts as no error. nghttp3 may not know the stream, which
  // is not an error here. A stream whose request has ended is dropped now; otherwise release drops
  // it later, once the exchange lets it go.
  static int stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id, std::uint64_t code,
                          void* user_data, void*) {
    QuicConnection& c = self(user_data);
    if (!(flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET)) code = NGHTTP3_H3_NO_ERROR;
    if (c.h3_ != nullptr) {
      const int rv = nghttp3_conn_close_stream(c.h3_, stream_id, code);
      if (rv != 0 && rv != NGHTTP3_ERR_STREAM_NOT_FOUND) {
        ngtcp2_connection_close_error_set_application_error(
            &c.last_error_, nghttp3_err_infer_quic_app_error_code(rv), nullptr, 0);
        return NGTCP2_ERR_CALLBACK_FAILURE;
      }
    }
    if (H3Stream* s = c.stream_of(stream_id)) {
      s->closed = true;
      s->close_code = code;
      s->progress = true;
      if (s->detached) c.drop_stream(stream_id);
    }
    return 0;
  }

  // Records the reset for the exchange and tells nghttp3 to stop reading the stream.
  static int stream_reset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, std::uint64_t code,
                          void* user_data, void*) {
    QuicConnection& c = self(user_data);
    if (H3Stream* s = c.stream_of(stream_id)) {
      s->reset_by_peer = true;
      s->reset_code = code;
      s->progress = true;
    }
    if (c.h3_ != nullptr && nghttp3_conn_shutdown_stream_read(c.h3_, stream_id) != 0) {
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  static int stream_stop_sending(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, void* user_data,
                                 void*) {
    QuicConnection& c = self(user_data);
    if (c.h3_ != nullptr && nghttp3_conn_shutdown_stream_read(c.h3_, stream_id) != 0) {
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  // The peer raised the stream's send limit, so a stream flush parked with
  // nghttp3_conn_block_stream is offered again.
  static int extend_max_stream_data(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, void* user_data,
                                    void*) {
    QuicConnection& c = self(user_data);
    if (c.h3_ != nullptr && nghttp3_conn_unblock_stream(c.h3_, stream_id) != 0) {
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  // nghttp3

  static H3Stream* stream(void* stream_user_data) { return static_cast<H3Stream*>(stream_user_data); }

  // acknowledge frees each fully acknowledged chunk: with handed chunks of 100 and 50 bytes, an
  // ack of 120 pops the first and leaves front_acked at 20.
  static int h3_acked_stream_data(nghttp3_conn*, std::int64_t, std::uint64_t length, void*, void* s) {
    if (H3Stream* st = stream(s)) {
      st->body.acknowledge(length);
      st->progress = true;
    }
    return 0;
  }

  // DATA payload waits in data and its credit is held back until the exchange takes it, which
  // paces the server to the reader. With no stream or a detached one the bytes are dropped and
  // their credit given back at once, so the peer is never stalled by data nobody will read.
  static int h3_recv_data(nghttp3_conn*, std::int64_t stream_id, const std::uint8_t* data, std::size_t length,
                          void* user_data, void* s) {
    H3Stream* st = stream(s);
    if (st == nullptr || st->detached) {
      self(user_data).extend(stream_id, length);
      return 0;
    }
    st->data.append(reinterpret_cast<const char*>(data), length);
    st->progress = true;
    return 0;
  }

  // nghttp3 has now processed bytes it held back earlier, so their credit can go back.
  static int h3_deferred_consume(nghttp3_conn*, std::int64_t stream_id, std::size_t consumed, void* user_data,
                                 void*) {
    self(user_data).extend(stream_id, consumed);
    return 0;
  }

  // Each header block starts from an empty status and field list.
  static int h3_begin_headers(nghttp3_conn*, std::int64_t, void*, void* s) {
    if (H3Stream* st = stream(s)) {
      st->status = 0;
      st->headers.clear();
    }
    return 0;
  }

  // :status is parsed with from_chars; text that does not parse leaves 0. Other pseudo-headers are
  // skipped, and regular fields are kept in arrival order, repeats included.
  static int h3_recv_header(nghttp3_conn*, std::int64_t, std::int32_t token, nghttp3_rcbuf* name,
                            nghttp3_rcbuf* value, std::uint8_t, void*, void* s) {
    H3Stream* st = stream(s);
    if (st == nullptr) return 0;
    const nghttp3_vec n = nghttp3_rcbuf_get_buf(name);
    const nghttp3_vec v = nghttp3_rcbuf_get_buf(value);
    if (token == NGHTTP3_QPACK_TOKEN__STATUS) {
      int status = 0;
      const char* text = reinterpret_cast<const char*>(v.base);
      std::from_chars(text, text + v.len, status);
      st->status = status;
    } else if (n.len > 0 && n.base[0] != ':') {
      st->headers.emplace_back(std::string(reinterpret_cast<const char*>(n.base), n.len),
                               std::string(reinterpret_cast<const char*>(v.base), v.len));
    }
    st->progress = true;
    return 0;
  }

  // A 1xx block is wiped and sets no progress, so the exchange waits for the final block; only a
  // final block sets headers_done.
  static int h3_end_headers(nghttp3_conn*, std::int64_t, int, void*, void* s) {
    H3Stream* st = stream(s);
    if (st == nullptr) return 0;
    // An interim answer (1xx) is followed by the real one.
    if (st->status >= 100 && st->status < 200) {
      st->status = 0;
      st->headers.clear();
      return 0;
    }
    st->headers_done = true;
    st->progress = true;
    return 0;
  }

  static int h3_end_stream(nghttp3_conn*, std::int64_t, void*, void* s) {
    if (H3Stream* st = stream(s)) {
      st->fin = true;
      st->progress = true;
    }
    return 0;
  }

  // nghttp3 asks for the read side to be shut with this code; ngtcp2 sends the frame.
  static int h3_stop_sending(nghttp3_conn*, std::int64_t stream_id, std::uint64_t code, void* user_data,
                             void*) {
    if (ngtcp2_conn_shutdown_stream_read(self(user_data).conn_, stream_id, code) != 0) {
      return NGHTTP3_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  // nghttp3 asks for the write side to be reset with this code.
  static int h3_reset_stream(nghttp3_conn*, std::int64_t stream_id, std::uint64_t code, void* user_data,
                             void*) {
    if (ngtcp2_conn_shutdown_stream_write(self(user_data).conn_, stream_id, code) != 0) {
      return NGHTTP3_ERR_CALLBACK_FAILURE;
    }
    return 0;
  }

  // After a GOAWAY, usable() is false, so the pool's checks see the connection as not fit for
  // another request.
  static int h3_shutdown(nghttp3_conn*, std::int64_t id, void* user_data) {
    QuicConnection& c = self(user_data);
    c.goaway_ = true;
    c.goaway_id_ = id;
    return 0;
  }

  // Lends, in order, the chunks not yet handed, at most veccnt per call; they stay in the deque
  // until acknowledge pops them. Example: size 300, filled 300, chunks of 200 and 100, none
  // handed: both are returned with EOF. With nothing new and the source not yet fully read,
  // blocked is set and body_filled resumes the stream later. A detached stream returns WOULDBLOCK
  // without setting blocked, so it is never resumed.
  static nghttp3_ssize h3_read_data(nghttp3_conn*, std::int64_t, nghttp3_vec* vec, std::size_t veccnt,
                                    std::uint32_t* pflags, void*, void* s) {
    H3Stream* st = stream(s);
    if (st == nullptr || st->detached) return NGHTTP3_ERR_WOULDBLOCK;
    RequestBodyChunks& body = st->body;
    std::size_t n = 0;
    while (n < veccnt && body.handed < body.chunks.size()) {
      auto& chunk = body.chunks[body.handed++];
      vec[n].base = chunk.data();
      vec[n].len = chunk.size();
      ++n;
    }
    if (body.handed == body.chunks.size() && body.all_read()) {
      *pflags |= NGHTTP3_DATA_FLAG_EOF;
      return static_cast<nghttp3_ssize>(n);
    }
    if (n == 0) {
      body.blocked = true;
      return NGHTTP3_ERR_WOULDBLOCK;
    }
    return static_cast<nghttp3_ssize>(n);
  }
};

// The order matters: the TLS session must exist before ngtcp2_conn_client_new, because the
// connection gets it as its native handle, and conn_ref_ must point at this object before any
// handshake callback runs.
QuicConnection::QuicConnection(const QuicTarget& target, std::shared_ptr<const TlsCredentials> credentials,
                               const QuicOptions& options)
    : host_(target.host),
      credentials_(std::move(credentials)),
      options_(options),
      socket_(reinterpret_cast<const sockaddr*>(&target.address), target.address_length) {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");

  if (gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA) != 0) {
    throw std::runtime_error("gnutls_init failed");
  }
  if (ngtcp2_crypto_gnutls_configure_client_session(session_) != 0 ||
      gnutls_priority_set_direct(session_, kPriority, nullptr) != 0 ||
      gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_->get()) != 0) {
    throw std::runtime_error("the TLS session could not be set up");
  }
  conn_ref_.get_conn = &QuicCallbacks::get_conn;
  conn_ref_.user_data = this;
  gnutls_session_set_ptr(session_, &conn_ref_);
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>("h3")), 2};
  // Mandatory ALPN: the handshake fails unless the server picks h3.
  gnutls_alpn_set_protocols(session_, &alpn, 1, GNUTLS_ALPN_MANDATORY);
  if (!is_ip_literal(host_)) gnutls_server_name_set(session_, GNUTLS_NAME_DNS, host_.data(), host_.size());
  // The chain must lead to a trusted root and name this host; there is no way to skip this.
  gnutls_session_set_verify_cert(session_, host_.c_str(), 0);

  ngtcp2_callbacks callbacks{};
  callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
  callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
  callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
  callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
  callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
  callbacks.update_key = ngtcp2_crypto_update_key_cb;
  callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  callbacks.rand = &QuicCallbacks::rand;
  callbacks.get_new_connection_id = &QuicCallbacks::get_new_connection_id;
  callbacks.handshake_completed = &QuicCallbacks::handshake_completed;
  callbacks.recv_stream_data = &QuicCallbacks::recv_stream_data;
  callbacks.acked_stream_data_offset = &QuicCallbacks::acked_stream_data_offset;
  callbacks.stream_close = &QuicCallbacks::stream_close;
  callbacks.stream_reset = &QuicCallbacks::stream_reset;
  callbacks.stream_stop_sending = &QuicCallbacks::stream_stop_sending;
  callbacks.extend_max_stream_data = &QuicCallbacks::extend_max_stream_data;

  ngtcp2_cid dcid{};
  ngtcp2_cid scid{};
  // A random 18-byte destination ID (the 8-byte minimum plus 10) and a random 16-byte source ID.
  dcid.datalen = NGTCP2_MIN_INITIAL_DCIDLEN + 10;
  scid.datalen = 16;
  random_bytes(dcid.data, dcid.datalen);
  random_bytes(scid.data, scid.datalen);

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now_ns();
  // Milliseconds to ngtcp2 nanoseconds; when it runs out ngtcp2 reports
  // NGTCP2_ERR_HANDSHAKE_TIMEOUT, which fail_liberr maps to HandshakeTimeout.
  settings.handshake_timeout =
      static_cast<ngtcp2_duration>(options_.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
  settings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
  settings.max_window = options_.connection_window;
  settings.max_stream_window = options_.stream_window;

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  // Our request streams may receive up to the stream window; with zero for remote bidirectional
  // streams and for the server's bidirectional stream count, the server cannot open request
  // streams; 16 unidirectional streams of 256 KiB leave room for its control and QPACK streams.
  params.initial_max_stream_data_bidi_local = options_.stream_window;
  params.initial_max_stream_data_bidi_remote = 0;
  params.initial_max_stream_data_uni = 256 * 1024;
  params.initial_max_data = options_.connection_window;
  params.initial_max_streams_bidi = 0;
  params.initial_max_streams_uni = 16;
  params.max_idle_timeout = static_cast<ngtcp2_duration>(options_.idle_timeout.count()) * NGTCP2_MILLISECONDS;

  ngtcp2_path path{};
  path.local.addr = const_cast<sockaddr*>(socket_.local_address());
  path.local.addrlen = socket_.local_length();
  path.remote.addr = const_cast<sockaddr*>(socket_.remote_address());
  path.remote.addrlen = socket_.remote_length();
  if (const int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks,
                                            &settings, &params, nullptr, this);
      rv != 0) {
    conn_ = nullptr;
    throw std::runtime_error(std::string("ngtcp2_conn_client_new: ") + ngtcp2_strerror(rv));
  }
  ngtcp2_conn_set_tls_native_handle(conn_, session_);
  ngtcp2_connection_close_error_default(&last_error_);
  // Holds kMaxSegments packets of the largest payload. flush starts a new packet only while fewer
  // than max_packets (at most kMaxSegments) are in the batch, so the next one always fits.
  tx_.resize(UdpSocket::kMaxSegments * ngtcp2_conn_get_max_tx_udp_payload_size(conn_));
  rx_.resize(UdpSocket::kReceiveBufferSize);
}

// A polite close frame with the HTTP/3 no-error code goes out only after a completed handshake,
// with no stored failure and outside the closing and draining periods. Teardown then runs nghttp3,
// ngtcp2, the TLS session (ngtcp2 holds it as its TLS handle), then the eventfd.
QuicConnection::~QuicConnection() {
  if (conn_ != nullptr && !failure_ && handshake_completed_ && !ngtcp2_conn_is_in_closing_period(conn_) &&
      !ngtcp2_conn_is_in_draining_period(conn_)) {
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_set_application_error(&error, NGHTTP3_H3_NO_ERROR, nullptr, 0);
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize n =
        ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, tx_.data(), tx_.size(), &error, now_ns());
    if (n > 0) socket_.send(tx_.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  }
  if (h3_ != nullptr) nghttp3_conn_del(h3_);
  if (conn_ != nullptr) ngtcp2_conn_del(conn_);
  if (session_ != nullptr) gnutls_deinit(session_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Runs from handshake_completed and is a no-op the second time. It opens and binds the control
// stream and the QPACK encoder and decoder streams; if any of them fails, the new nghttp3
// connection is freed and h3_ stays null.
void QuicConnection::start_http3() {
  if (h3_ != nullptr) return;
  nghttp3_callbacks callbacks{};
  callbacks.acked_stream_data = &QuicCallbacks::h3_acked_stream_data;
  callbacks.recv_data = &QuicCallbacks::h3_recv_data;
  callbacks.deferred_consume = &QuicCallbacks::h3_deferred_consume;
  callbacks.begin_headers = &QuicCallbacks::h3_begin_headers;
  callbacks.recv_header = &QuicCallbacks::h3_recv_header;
  callbacks.end_headers = &QuicCallbacks::h3_end_headers;
  callbacks.end_stream = &QuicCallbacks::h3_end_stream;
  callbacks.stop_sending = &QuicCallbacks::h3_stop_sending;
  callbacks.reset_stream = &QuicCallbacks::h3_reset_stream;
  callbacks.shutdown = &QuicCallbacks::h3_shutdown;
  nghttp3_settings settings;
  nghttp3_settings_default(&settings);
  settings.qpack_max_dtable_capacity = 4096;
  settings.qpack_blocked_streams = 100;
  nghttp3_conn* h3 = nullptr;
  if (nghttp3_conn_client_new(&h3, &callbacks, &settings, nghttp3_mem_default(), this) != 0) {
    throw std::runtime_error("nghttp3_conn_client_new failed");
  }
  std::int64_t control = -1;
  std::int64_t encoder = -1;
  std::int64_t decoder = -1;
  if (ngtcp2_conn_open_uni_stream(conn_, &control, nullptr) != 0 ||
      nghttp3_conn_bind_control_stream(h3, control) != 0 ||
      ngtcp2_conn_open_uni_stream(conn_, &encoder, nullptr) != 0 ||
      ngtcp2_conn_open_uni_stream(conn_, &decoder, nullptr) != 0 ||
      nghttp3_conn_bind_qpack_streams(h3, encoder, decoder) != 0) {
    nghttp3_conn_del(h3);
    throw std::runtime_error("the HTTP/3 control streams could not be opened");
  }
  h3_ = h3;
}

// Rethrows a copy of the first failure, so every later call reports the same cause and detail.
void QuicConnection::check_failed() const {
  if (failure_) throw *failure_;
}

// Only the first failure is recorded; later calls rethrow it and ignore their own cause and
// detail. With send_close, a close frame carrying last_error_ is written unless ngtcp2 is already
// closing or draining. It always throws.
void QuicConnection::fail(QuicFailure::Cause cause, std::string detail, bool send_close) {
  if (!failure_) {
    if (send_close && conn_ != nullptr && !ngtcp2_conn_is_in_closing_period(conn_) &&
        !ngtcp2_conn_is_in_draining_period(conn_)) {
      ngtcp2_path_storage ps;
      ngtcp2_path_storage_zero(&ps);
      ngtcp2_pkt_info pi{};
      const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, tx_.data(), tx_.size(),
                                                                &last_error_, now_ns());
      if (n > 0) socket_.send(tx_.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    }
    failure_ = std::make_unique<QuicFailure>(cause, std::move(detail));
  }
  throw *failure_;
}

// The certificate verification status comes first; without a verification error, the TLS alert
// name; otherwise a generic text. The trailing spaces GnuTLS leaves in its status text are
// trimmed.
std::string QuicConnection::tls_detail() const {
  const unsigned status = gnutls_session_get_verify_cert_status(session_);
  if (status != 0) {
    gnutls_datum_t text{};
    std::string detail = "the server certificate was not accepted";
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
      detail += ": ";
      detail.append(reinterpret_cast<const char*>(text.data), text.size);
      gnutls_free(text.data);
      while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    }
    return detail;
  }
  const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
  return alert != 0 ? std::string("TLS handshake failed: ") +
                          gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert))
                    : std::string("TLS handshake failed");
}

// Each case calls fail, which always throws, so none reaches the next label. A peer close whose
// transport code masks to NGTCP2_CRYPTO_ERROR (for example 0x12a masks to 0x100) is a TLS alert
// and counts as Tls, not PeerClosed; draining already implies the peer's close, so no frame is
// sent back.
void QuicConnection::fail_liberr(int liberr, const char* where) {
  switch (liberr) {
    case NGTCP2_ERR_DRAINING: {
      ngtcp2_connection_close_error error;
      ngtcp2_conn_get_connection_close_error(conn_, &error);
      std::string detail = "the server closed the connection (";
      detail +=
          error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION ? "application" : "transport";
      detail += " error " + std::to_string(error.error_code);
      if (error.reasonlen > 0) {
        detail += ": ";
        detail.append(reinterpret_cast<const char*>(error.reason), error.reasonlen);
      }
      detail += ")";
      // A TLS alert from the server during the handshake is a refused handshake.
      const bool tls = error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT &&
                       (error.error_code & ~std::uint64_t{0xff}) == NGTCP2_CRYPTO_ERROR;
      fail(tls ? QuicFailure::Cause::Tls : QuicFailure::Cause::PeerClosed, detail, false);
    }
    case NGTCP2_ERR_CLOSING:
      fail(QuicFailure::Cause::Protocol, "the connection is closing", false);
    case NGTCP2_ERR_IDLE_CLOSE:
      fail(QuicFailure::Cause::IdleTimeout, "the connection timed out with nothing heard from the server",
           false);
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
      fail(QuicFailure::Cause::HandshakeTimeout, "the QUIC handshake timed out", false);
    case NGTCP2_ERR_RECV_VERSION_NEGOTIATION:
      fail(QuicFailure::Cause::Protocol, "the server speaks no QUIC version we do", false);
    case NGTCP2_ERR_CRYPTO:
      ngtcp2_connection_close_error_set_transport_error_tls_alert(
          &last_error_, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
      fail(QuicFailure::Cause::Tls, tls_detail(), true);
    default:
      break;
  }
  // A certificate verification failure before the handshake ends is reported as Tls, whatever code
  // ngtcp2 returned.
  if (!handshake_completed_ && gnutls_session_get_verify_cert_status(session_) != 0) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&last_error_,
                                                                ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    fail(QuicFailure::Cause::Tls, tls_detail(), true);
  }
  // Fills the close frame's code from liberr only when no callback has set one yet.
  if (last_error_.error_code == 0 && last_error_.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT) {
    ngtcp2_connection_close_error_set_transport_error_liberr(&last_error_, liberr, nullptr, 0);
  }
  fail(QuicFailure::Cause::Protocol, std::string(where) + ": " + ngtcp2_strerror(liberr), true);
}

// The pointer stays valid only while streams_ holds the stream.
H3Stream* QuicConnection::stream_of(std::int64_t stream_id) const {
  const auto it = streams_.find(stream_id);
  return it == streams_.end() ? nullptr : it->second.get();
}

// Removes the connection's reference; the H3Stream lives on for as long as the exchange still
// holds the shared_ptr open_request returned.
void QuicConnection::drop_stream(std::int64_t stream_id) {
  streams_.erase(stream_id);
}

// Raises the stream limit and the connection limit by the same amount; zero is skipped.
void QuicConnection::extend(std::int64_t stream_id, std::size_t bytes) {
  if (bytes == 0) return;
  ngtcp2_conn_extend_max_stream_offset(conn_, stream_id, bytes);
  ngtcp2_conn_extend_max_offset(conn_, bytes);
}

// A send error fails the connection as Network, with no close frame.
void QuicConnection::send_batch(const std::uint8_t* data, std::size_t size, std::size_t segment) {
  if (size == 0) return;
  if (const int error = socket_.send(data, size, segment); error != 0) {
    fail(QuicFailure::Cause::Network, std::string("sending failed: ") + std::strerror(error), false);
  }
}

// Writes packets into tx_ and sends them in GSO batches, taking stream data from nghttp3 while
// connection credit remains. It returns after one batch: when ngtcp2 has nothing more, the batch
// is full, a packet comes out short, or a path MTU probe needs its own send.
void QuicConnection::flush() {
  check_failed();
  const ngtcp2_tstamp ts = now_ns();
  // Every packet may be as large as the largest we send (PMTUD probes); a batch holds packets of
  // the path's size, the last one possibly shorter.
  const std::size_t max_size = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
  const std::size_t path_size = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  // A GSO send is one UDP datagram to the kernel: it must stay under 64 KiB in all.
  const std::size_t max_packets =
      std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / path_size, 1,
                              std::min(UdpSocket::kMaxSegments, kMaxGsoBytes / path_size));
  std::size_t batch = 0;
  std::size_t packets = 0;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  for (;;) {
    std::int64_t stream_id = -1;
    int fin = 0;
    std::array<nghttp3_vec, 16> vec{};
    nghttp3_ssize count = 0;
    // With no connection credit left only control packets are built, with stream_id -1 and no
    // vectors.
    if (h3_ != nullptr && ngtcp2_conn_get_max_data_left(conn_) > 0) {
      count = nghttp3_conn_writev_stream(h3_, &stream_id, &fin, vec.data(), vec.size());
      if (count < 0) {
        ngtcp2_connection_close_error_set_application_error(
            &last_error_, nghttp3_err_infer_quic_app_error_code(static_cast<int>(count)), nullptr, 0);
        fail(QuicFailure::Cause::Protocol,
             std::string("HTTP/3 framing failed: ") + nghttp3_strerror(static_cast<int>(count)), true);
      }
    }
    ngtcp2_ssize accepted = -1;
    // MORE lets ngtcp2 pack frames from several streams into one packet: it answers WRITE_MORE
    // while the packet has room.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    std::uint8_t* dest = tx_.data() + batch;
    const ngtcp2_ssize written = ngtcp2_conn_writev_stream(
        conn_, &ps.path, &pi, dest, max_size, &accepted, flags, stream_id,
        reinterpret_cast<const ngtcp2_vec*>(vec.data()), static_cast<std::size_t>(count), ts);
    if (written < 0) {
      switch (written) {
        // nghttp3 parks the stream until extend_max_stream_data unblocks it; the loop then writes
        // other data.
        case NGTCP2_ERR_STREAM_DATA_BLOCKED:
          nghttp3_conn_block_stream(h3_, stream_id);
          continue;
        case NGTCP2_ERR_STREAM_SHUT_WR:
          nghttp3_conn_shutdown_stream_write(h3_, stream_id);
          continue;
        // The accepted bytes are counted and the loop goes on filling the same packet, since dest
        // is not advanced.
        case NGTCP2_ERR_WRITE_MORE:
          if (nghttp3_conn_add_write_offset(h3_, stream_id, static_cast<std::size_t>(accepted)) != 0) {
            fail(QuicFailure::Cause::Protocol, "HTTP/3 write offset failed", true);
          }
          continue;
        // Packets already in the batch go out before fail_liberr throws.
        default:
          send_batch(tx_.data(), batch, path_size);
          fail_liberr(static_cast<int>(written), "writing a packet");
      }
    }
    if (accepted >= 0 && stream_id >= 0 &&
        nghttp3_conn_add_write_offset(h3_, stream_id, static_cast<std::size_t>(accepted)) != 0) {
      fail(QuicFailure::Cause::Protocol, "HTTP/3 write offset failed", true);
    }
    // Nothing more to send: the batch goes out and the send time is recorded for ngtcp2's pacing.
    if (written == 0) {
      send_batch(tx_.data(), batch, path_size);
      ngtcp2_conn_update_pkt_tx_time(conn_, ts);
      return;
    }
    const auto size = static_cast<std::size_t>(written);
    if (size > path_size) {
      // A path MTU probe: larger than the batch's segments, so it goes alone.
      send_batch(tx_.data(), batch, path_size);
      send_batch(dest, size, size);
      ngtcp2_conn_update_pkt_tx_time(conn_, ts);
      return;
    }
    batch += size;
    // GSO segments must all be path_size except the last, so a short packet closes the batch: with
    // a 1200-byte path, packets of 1200, 1200 and 800 go out as one send.
    if (++packets == max_packets || size < path_size) {
      send_batch(tx_.data(), batch, path_size);
      ngtcp2_conn_update_pkt_tx_time(conn_, ts);
      return;
    }
  }
}

// At most kReadsPerStep receives per call, so the exchange gets to take data between reads. 0
// means the socket is empty; a negative count is the negated errno. One receive may carry several
// datagrams of `segment` bytes: 3000 bytes with 1200-byte segments are read as 1200, 1200 and 600.
void QuicConnection::read_packets() {
  ngtcp2_path path{};
  path.local.addr = const_cast<sockaddr*>(socket_.local_address());
  path.local.addrlen = socket_.local_length();
  path.remote.addr = const_cast<sockaddr*>(socket_.remote_address());
  path.remote.addrlen = socket_.remote_length();
  for (int i = 0; i < kReadsPerStep; ++i) {
    std::size_t segment = 0;
    const long n = socket_.receive(rx_.data(), rx_.size(), segment);
    if (n == 0) return;
    if (n < 0) {
      fail(QuicFailure::Cause::Network,
           std::string("receiving failed: ") + std::strerror(static_cast<int>(-n)), false);
    }
    const auto total = static_cast<std::size_t>(n);
    const ngtcp2_tstamp ts = now_ns();
    for (std::size_t offset = 0; offset < total; offset += segment) {
      ngtcp2_pkt_info pi{};
      const int rv =
          ngtcp2_conn_read_pkt(conn_, &path, &pi, rx_.data() + offset, std::min(segment, total - offset), ts);
      if (rv != 0) fail_liberr(rv, "reading a packet");
    }
  }
}

// Runs ngtcp2's timers (loss detection, idle, handshake) only once the expiry has passed.
void QuicConnection::handle_expiry() {
  const ngtcp2_tstamp ts = now_ns();
  if (ngtcp2_conn_get_expiry(conn_) > ts) return;
  if (const int rv = ngtcp2_conn_handle_expiry(conn_, ts); rv != 0) fail_liberr(rv, "timer");
}

// Sending first means nothing pending sits idle through the wait. The wait ends at ngtcp2's next
// timer, the caller's deadline, a packet or a wake. It returns normally on time-out; the caller
// checks its own deadline.
void QuicConnection::step(Clock::time_point until) {
  flush();
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  const ngtcp2_tstamp deadline = std::min(expiry, timestamp(until));
  const ngtcp2_tstamp now = now_ns();
  const ngtcp2_tstamp wait = deadline > now ? deadline - now : 0;
  timespec timeout{};
  // With no timer ngtcp2's expiry is the maximum timestamp; the one-hour cap keeps the timespec in
  // range.
  const ngtcp2_tstamp capped = std::min<ngtcp2_tstamp>(wait, 3600ULL * NGTCP2_SECONDS);
  timeout.tv_sec = static_cast<time_t>(capped / NGTCP2_SECONDS);
  timeout.tv_nsec = static_cast<long>(capped % NGTCP2_SECONDS);
  std::array<pollfd, 2> fds{pollfd{socket_.fd(), POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
  const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
  // EINTR is a normal early return; the timers still run below.
  if (ready < 0 && errno != EINTR) {
    fail(QuicFailure::Cause::Network, std::string("poll failed: ") + std::strerror(errno), false);
  }
  // POLLERR also goes to read_packets, so the socket's receive reports the pending error.
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR)) != 0) read_packets();
  handle_expiry();
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) clear_wake();
}

// A non-blocking check for a resting connection: it takes whatever is queued, runs timers and
// sends acknowledgments; any failure means not usable.
bool QuicConnection::refresh() {
  if (failure_) return false;
  try {
    read_packets();
    handle_expiry();
    flush();
  } catch (const QuicFailure&) {
    return false;
  }
  return usable();
}

// Makes the eventfd readable so a ppoll in step returns early; the write's result is not needed,
// since the counter only has to be nonzero.
void QuicConnection::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

// One read takes the whole eventfd counter back to zero, so many wakes need one clear.
void QuicConnection::clear_wake() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
}

// A new request also needs at least one bidirectional stream the server still allows.
bool QuicConnection::usable() const {
  return !failure_ && h3_ != nullptr && !goaway_ && !ngtcp2_conn_is_in_closing_period(conn_) &&
         !ngtcp2_conn_is_in_draining_period(conn_) && ngtcp2_conn_get_streams_bidi_left(conn_) > 0;
}

// The smaller of ours and the server's, with the server's 0 meaning no limit: ours 30000 ms and
// the server's 20 s give 20000 ms.
std::chrono::milliseconds QuicConnection::agreed_idle_timeout() const {
  const ngtcp2_transport_params* remote = ngtcp2_conn_get_remote_transport_params(conn_);
  std::chrono::milliseconds agreed = options_.idle_timeout;
  if (remote != nullptr && remote->max_idle_timeout > 0) {
    agreed = std::min(agreed, std::chrono::milliseconds(remote->max_idle_timeout / NGTCP2_MILLISECONDS));
  }
  return agreed;
}

// Off sets the keep-alive timeout to 0.
void QuicConnection::set_keep_alive(bool on) {
  ngtcp2_conn_set_keep_alive_timeout(
      conn_, on ? static_cast<ngtcp2_duration>(std::chrono::nanoseconds(kKeepAlive).count()) : 0);
}

// The H3Stream becomes the user data of the QUIC stream and of nghttp3's stream, so the callbacks
// reach it directly; streams_ keeps it alive until the stream is dropped. A reader is given only
// with has_body, so a request without a body ends with its headers.
std::shared_ptr<H3Stream> QuicConnection::open_request(
    const std::vector<std::pair<std::string, std::string>>& fields, bool has_body, std::uint64_t body_size) {
  check_failed();
  auto stream = std::make_shared<H3Stream>();
  std::int64_t id = -1;
  if (const int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, stream.get()); rv != 0) {
    throw QuicFailure(QuicFailure::Cause::Protocol, std::string("no request stream: ") + ngtcp2_strerror(rv));
  }
  stream->id = id;
  stream->has_body = has_body;
  stream->body.size = body_size;
  std::vector<nghttp3_nv> nva;
  nva.reserve(fields.size());
  for (const auto& [name, value] : fields) {
    // nghttp3 copies names and values (no NO_COPY flags), so `fields` may go after this call.
    nva.push_back(nghttp3_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                             reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                             value.size(), NGHTTP3_NV_FLAG_NONE});
  }
  nghttp3_data_reader reader{&QuicCallbacks::h3_read_data};
  if (const int rv = nghttp3_conn_submit_request(h3_, id, nva.data(), nva.size(),
                                                 has_body ? &reader : nullptr, stream.get());
      rv != 0) {
    // The stream is already open in ngtcp2; shutting it keeps a half-made request from lingering
    // on the connection.
    ngtcp2_conn_shutdown_stream(conn_, id, NGHTTP3_H3_INTERNAL_ERROR);
    throw QuicFailure(QuicFailure::Cause::Protocol,
                      std::string("the request could not be sent: ") + nghttp3_strerror(rv));
  }
  // Recorded only after a successful submit, so a failed request leaves no entry.
  streams_[id] = stream;
  return stream;
}

// Call after adding a chunk: nghttp3 is resumed only if h3_read_data found nothing and parked the
// stream; otherwise it asks again on its own.
void QuicConnection::body_filled(H3Stream& stream) {
  if (!stream.body.blocked || h3_ == nullptr) return;
  stream.body.blocked = false;
  nghttp3_conn_resume_stream(h3_, stream.id);
}

// For bytes the exchange has taken out of stream.data.
void QuicConnection::give_credit(H3Stream& stream, std::size_t bytes) {
  extend(stream.id, bytes);
}

// Both directions are shut with the code unless QUIC already closed the stream or the connection
// failed; release then detaches it, and flush sends the reset right away.
void QuicConnection::cancel(H3Stream& stream, std::uint64_t app_error_code) {
  if (!stream.closed && !failure_) {
    ngtcp2_conn_shutdown_stream(conn_, stream.id, app_error_code);
    if (h3_ != nullptr) nghttp3_conn_shutdown_stream_read(h3_, stream.id);
  }
  release(stream);
  if (!failure_) {
    try {
      flush();
    } catch (const QuicFailure&) {
      // The connection is gone; the pool will not take it back.
    }
  }
}

// Stops only the request's sending side; the answer can still be read.
void QuicConnection::cancel_send(H3Stream& stream, std::uint64_t app_error_code) {
  if (!stream.closed && !failure_) ngtcp2_conn_shutdown_stream_write(conn_, stream.id, app_error_code);
}

// Runs once per stream. Unread data gets its credit back so the server is not stalled, unless the
// connection has failed. A closed stream is dropped now; otherwise stream_close drops it when QUIC
// closes it, which keeps lent body chunks alive until then.
void QuicConnection::release(H3Stream& stream) {
  if (stream.detached) return;
  stream.detached = true;
  if (!failure_) extend(stream.id, stream.data.size());
  stream.data.clear();
  stream.data.shrink_to_fit();
  if (stream.closed) drop_stream(stream.id);
}

}  // namespace zephlane::http
