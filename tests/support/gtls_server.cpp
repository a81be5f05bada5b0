/*
 * Runs ngtcp2's gtlsserver as a child process, serving a document root over QUIC on a loopback UDP
 * port with the test PKI's key and certificate. The constructor calls start up to five times; each
 * try picks a free UDP port, spawns the server, and polls until that port is held. A try returns
 * false when the server exited complaining about binding, since the port can be taken between
 * probe and bind; any other early exit or a timeout throws with the server's log. The destructor
 * stops the child through stop_child.
 */
#include "support/gtls_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/fake_google.h"
#include "support/child_process.h"

namespace zephlane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Retries cover the race where the port found free is taken before gtlsserver binds it.
constexpr int kGtlsAttempts = 5;
constexpr auto kGtlsStartLimit = 30s;
constexpr auto kGtlsStopLimit = 10s;

std::string find_gtlsserver() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // These directories are searched after PATH, so the binary is found even when PATH lacks the
  // sbin directories.
  dirs += ":/usr/sbin:/usr/bin";
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/gtlsserver";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("GtlsServer: gtlsserver is not installed (package ngtcp2-server)");
}

// A loopback UDP port that was free a moment ago.
int free_udp_port() {
  const int port = bind_loopback(SOCK_DGRAM, 0);
  if (port == 0) throw std::runtime_error("GtlsServer: no free UDP port");
  return port;
}

// True while someone holds the UDP port: the server has bound it.
bool port_taken(int port) {
  // bind_loopback returns 0 when it cannot bind, so a failed bind here means the port is held,
  // assumed to be by the server.
  return bind_loopback(SOCK_DGRAM, port) == 0;
}

}  // namespace

GtlsServer::GtlsServer(std::filesystem::path docroot, std::vector<std::string> options)
    : docroot_(std::move(docroot)), options_(std::move(options)) {
  for (int attempt = 1; attempt <= kGtlsAttempts; ++attempt) {
    if (start()) return;
  }
  throw std::runtime_error("GtlsServer: gtlsserver could not bind a port:\n" + read_log(log_file()));
}

GtlsServer::~GtlsServer() {
  stop();
}

std::string GtlsServer::base_url() const {
  return "https://localhost:" + std::to_string(port_);
}

std::filesystem::path GtlsServer::log_file() const {
  return dir_.path() / "gtlsserver.log";
}

bool GtlsServer::start() {
  const std::string binary = find_gtlsserver();
  port_ = free_udp_port();
  const auto& pki = fakes::TestPki::get();
  std::vector<std::string> args_text = {binary,           "-q", "--no-quic-dump",
                                        "--no-http-dump", "-d", docroot_.string()};
  args_text.insert(args_text.end(), options_.begin(), options_.end());
  // gtlsserver takes address, port, key and certificate as positional arguments, in this order,
  // after the options.
  for (std::string arg : {std::string("127.0.0.1"), std::to_string(port_), pki.key_file(), pki.cert_file()}) {
    args_text.push_back(std::move(arg));
  }
  pid_ = spawn_child(std::move(args_text), log_file());

  for (const auto deadline = Clock::now() + kGtlsStartLimit; Clock::now() < deadline;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      const std::string log = read_log(log_file());
      // A log mentioning "in use" or "bind" counts as a lost race for the port, so the constructor
      // tries again with a new one.
      if (log.find("in use") != std::string::npos || log.find("bind") != std::string::npos) return false;
      throw std::runtime_error("GtlsServer: gtlsserver exited at start:\n" + log);
    }
    if (port_taken(port_)) return true;
    std::this_thread::sleep_for(10ms);
  }
  // Stops the child before throwing so it does not outlive the failed start.
  stop();
  throw std::runtime_error("GtlsServer: gtlsserver did not bind its port:\n" + read_log(log_file()));
}

void GtlsServer::stop() {
  stop_child(pid_, kGtlsStopLimit);
}

}  // namespace zephlane::testing
