// CaddyProxy: a real Caddy (the Debian package, installed by scripts/install-deps.sh) in front of
// an HTTPS upstream such as FakeGoogle, so tests see what a reverse proxy does to their exchanges.
// Caddy listens on https://localhost:<free port> (127.0.0.1 only) with a certificate from its own
// internal CA, speaks HTTP/1.1 and HTTP/2 to clients and HTTP/1.1 to the upstream (trusting the
// test CA), passes headers through and streams bodies without buffering, so bandwidth caps,
// truncated bodies and scripted statuses reach the client.
//
//   FakeGoogle fake;
//   CaddyProxy proxy(fake.port());                  // throws when caddy is missing or stays down
//   ClientSettings settings{.extra_roots_pem = caddy_roots(proxy)};
//   client->send({.url = proxy.base_url() + "/drive/v3/files/x?alt=media", ...});
//
// Caddy dies with the thread that made the proxy: make it on the thread that owns the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zephlane::testing {

class CaddyProxy {
 public:
  explicit CaddyProxy(int upstream_port);
  ~CaddyProxy();  // SIGTERM, then SIGKILL when caddy lingers
  CaddyProxy(const CaddyProxy&) = delete;
  CaddyProxy& operator=(const CaddyProxy&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "https://localhost:<port>"
  // PEM of the root of caddy's internal CA, which signed the certificate it serves.
  std::string root_ca_file() const;
  // Caddy's own log (JSON lines), for a failing test's message.
  std::filesystem::path log_file() const;

 private:
  bool start(int upstream_port);  // false when caddy could not bind the port it was given
  void stop();

  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The fake's test CA and the proxy's root, as PEM blocks for ClientSettings::extra_roots_pem (or
// h2_client_settings), so one client trusts both the fake and the proxy.
std::vector<std::string> caddy_roots(const CaddyProxy& proxy);

}  // namespace zephlane::testing
