// GtlsServer: a real HTTP/3 server for tests, Debian's `gtlsserver` (package ngtcp2-server),
// serving the files of a folder over QUIC on 127.0.0.1 with the fake's test certificate (for
// "localhost" and 127.0.0.1, signed by TestPki's CA). It serves no ranges; other methods get the
// named file too, after the request body has been read.
//
//   GtlsServer server(docroot);                       // throws when gtlsserver is missing or stays down
//   settings.extra_roots_pem = http::testing::test_ca_roots();
//   client->send({.url = server.base_url() + "/file"});
//
// The server dies with the thread that made it: make it on the thread that owns the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zephlane::testing {

class GtlsServer {
 public:
  // `options` go to gtlsserver before its address, e.g. {"--tx-loss=0.02"} to drop packets.
  explicit GtlsServer(std::filesystem::path docroot, std::vector<std::string> options = {});
  ~GtlsServer();  // SIGTERM, then SIGKILL when it lingers
  GtlsServer(const GtlsServer&) = delete;
  GtlsServer& operator=(const GtlsServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "https://localhost:<port>"
  std::filesystem::path log_file() const;

 private:
  bool start();  // false when the port was taken before the server bound it
  void stop();

  std::filesystem::path docroot_;
  std::vector<std::string> options_;
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zephlane::testing
