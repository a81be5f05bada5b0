// CaddyProxy: a real Caddy (the Debian package, installed by scripts/install-deps.sh) in front of
// an HTTPS upstream such as FakeGoogle, so tests see what a reverse proxy does to their exchanges.
// Caddy listens on https://localhost:<free port> (127.0.0.1 only) with a certificate from its own
// internal CA, speaks HTTP/1.1 and HTTP/2 to clients, and HTTP/3 on UDP at the same port when asked,
// and HTTP/1.1 to the upstream (trusting the test CA). It passes headers, statuses and Location
// through unchanged, adds X-Client-Proto naming the client's protocol ("HTTP/1.1", "HTTP/2.0",
// "HTTP/3.0"; FakeGoogle logs it as LoggedRequest::client_protocol), and streams bodies without
// buffering, so bandwidth caps, truncated bodies and scripted statuses reach the client.
//
//   FakeGoogle fake;
//   CaddyProxy proxy(fake.port());                  // throws when caddy is missing or stays down
//   ClientSettings settings{.extra_roots_pem = caddy_roots(proxy)};
//   client->send({.url = proxy.base_url() + "/drive/v3/files/x?alt=media", ...});
//
//   CaddyProxy h3(fake.port(), CaddyProxy::Udp::Http3);        // the same URL works over HTTP/3
//   CaddyProxy dead(fake.port(), CaddyProxy::Udp::BlackHole);  // HTTPS over TCP, UDP swallowed
//   CaddyProxy own(fake.port(), CaddyProxy::Udp::Http3, {chain_pem, key_pem});  // serves that certificate
//
// Requests in flight at once each get a connection of their own to the upstream (kept alive for
// later ones), so the fake's per-connection bandwidth caps hold per client request, that is per
// HTTP/2 or HTTP/3 stream: one stream gets the cap, N parallel streams on one connection N times it.
// Caddy dies with the thread that made the proxy: make it on the thread that owns the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/udp_black_hole.h"

namespace zephlane::testing {

class CaddyProxy {
 public:
  // What is at UDP <port>.
  enum class Udp {
    Off,        // nothing of the proxy's: a datagram there most likely meets ICMP port unreachable
    Http3,      // caddy, serving HTTP/3; its answers over TCP advertise it (Alt-Svc: h3=":<port>")
    BlackHole,  // a UdpBlackHole, while caddy's answers over TCP advertise HTTP/3 there all the same:
                // what a client sees behind a firewall that drops UDP
  };

  // A certificate to serve instead of one from caddy's internal CA (say a self-signed one, or one
  // for another host name): PEM files of the certificate chain and its key.
  struct Certificate {
    std::filesystem::path chain_file;
    std::filesystem::path key_file;
  };

  explicit CaddyProxy(int upstream_port, Udp udp = Udp::Off, std::optional<Certificate> certificate = {});
  ~CaddyProxy();  // SIGTERM, then SIGKILL when caddy lingers
  CaddyProxy(const CaddyProxy&) = delete;
  CaddyProxy& operator=(const CaddyProxy&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "https://localhost:<port>"
  // PEM of the root of caddy's internal CA, which signed the certificate it serves (none is made
  // when it serves a certificate of the test's).
  std::string root_ca_file() const;
  // Caddy's own log (JSON lines), for a failing test's message.
  std::filesystem::path log_file() const;
  // The hole at UDP port() under Udp::BlackHole, else null.
  const UdpBlackHole* black_hole() const { return black_hole_ ? &*black_hole_ : nullptr; }

 private:
  bool start(int upstream_port);  // false when caddy could not bind the port it was given
  void stop();

  TempDir dir_;
  Udp udp_;
  std::optional<Certificate> certificate_;
  std::optional<UdpBlackHole> black_hole_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The fake's test CA and the proxy's root, as PEM blocks for ClientSettings::extra_roots_pem (or
// h2_client_settings), so one client trusts both the fake and the proxy.
std::vector<std::string> caddy_roots(const CaddyProxy& proxy);

}  // namespace zephlane::testing
