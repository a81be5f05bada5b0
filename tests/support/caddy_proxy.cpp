#include "support/caddy_proxy.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "fakes/fake_google.h"
#include "http/http_test_support.h"
#include "support/child_process.h"

extern char** environ;

namespace zephlane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 5;       // ports taken between our probe and caddy's bind
constexpr auto kStartLimit = 60s;  // generous: the suite also runs under ASan, 8 jobs at once
constexpr auto kStopLimit = 15s;   // past caddy's own grace period
constexpr const char* kReadyPath = "/_proxy/ready";  // answered by caddy itself, never the upstream

std::string find_caddy() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/caddy";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("CaddyProxy: caddy is not installed (scripts/install-deps.sh installs it)");
}

// A loopback port that was free a moment ago on TCP (and on UDP too, when asked); caddy may still
// lose it to someone else.
int free_port(bool udp_too) {
  for (int tries = 0; tries < 100; ++tries) {
    const int port = bind_loopback(SOCK_STREAM, 0);
    if (port != 0 && (!udp_too || bind_loopback(SOCK_DGRAM, port) == port)) return port;
  }
  throw std::runtime_error("CaddyProxy: no free loopback port");
}

// True when some socket is bound to udp 127.0.0.1:<port>; under Udp::Http3 that is caddy's, which
// fails to start when it cannot bind it. Caddy opens it just after its TCP listener.
bool udp_bound(int port) {
  char local[32];
  std::snprintf(local, sizeof local, " %08X:%04X ", static_cast<unsigned>(htonl(INADDR_LOOPBACK)), port);
  std::ifstream table("/proc/net/udp");
  for (std::string line; std::getline(table, line);) {
    if (line.find(local) != std::string::npos) return true;
  }
  return false;
}

std::string tail(const std::string& text, std::size_t max = 4000) {
  return text.size() <= max ? text : "..." + text.substr(text.size() - max);
}

// No admin endpoint, no trust store changes, no HTTP redirect listener: only the one HTTPS site,
// whose certificate comes from caddy's internal CA kept in the storage (or from the test's own
// files), over TCP and, with h3, UDP.
// flush_interval -1 streams each upstream read at once; without it a cap or a cut body could be
// hidden behind caddy's buffering. The upstream gets HTTP/1.1 with the client's headers as they
// came, and the client's protocol in X-Client-Proto (replacing any the client sent).
constexpr const char* kCaddyfile = R"({
	admin off
	storage file_system "@STORAGE@"
	skip_install_trust
	auto_https disable_redirects
	grace_period 2s
	servers {
		protocols @PROTOCOLS@
	}
}

https://localhost:@PORT@ {
	bind 127.0.0.1
	tls @TLS@
	respond @READY@ "ready" 200
@ALT_SVC@
	reverse_proxy https://127.0.0.1:@UPSTREAM@ {
		flush_interval -1
		header_up X-Client-Proto {http.request.proto}
		transport http {
			versions 1.1
			compression off
			tls_trusted_ca_certs "@UPSTREAM_CA@"
		}
	}
}
)";

std::string caddyfile(const std::filesystem::path& storage, int port, int upstream_port, CaddyProxy::Udp udp,
                      const std::optional<CaddyProxy::Certificate>& certificate) {
  std::string text = kCaddyfile;
  // Caddy itself advertises its HTTP/3; in front of a black hole the header is ours, the same one.
  const std::string alt_svc = udp == CaddyProxy::Udp::BlackHole
                                  ? "\theader Alt-Svc `h3=\":" + std::to_string(port) + "\"; ma=2592000`"
                                  : "";
  const std::pair<std::string, std::string> values[] = {
      {"@STORAGE@", storage.string()},
      {"@TLS@",
       certificate ? "\"" + certificate->chain_file.string() + "\" \"" + certificate->key_file.string() + "\""
                   : std::string("internal")},
      {"@PROTOCOLS@", udp == CaddyProxy::Udp::Http3 ? "h1 h2 h3" : "h1 h2"},
      {"@ALT_SVC@", alt_svc},
      {"@PORT@", std::to_string(port)},
      {"@READY@", kReadyPath},
      {"@UPSTREAM@", std::to_string(upstream_port)},
      {"@UPSTREAM_CA@", fakes::TestPki::get().ca_file()}};
  for (const auto& [key, value] : values) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// True once caddy answers its own ready path over TLS with a certificate its root vouches for;
// without a root, with whatever certificate it serves (the test's own, which need not be valid).
bool answers(int port, const std::optional<std::string>& root_ca) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string url = "https://localhost:" + std::to_string(port) + kReadyPath;
  const std::string resolve = "localhost:" + std::to_string(port) + ":127.0.0.1";
  curl_slist* resolves = curl_slist_append(nullptr, resolve.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolves);
  if (root_ca) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, root_ca->c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  long status = 0;
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(resolves);
  curl_easy_cleanup(curl);
  return code == CURLE_OK && status == 200;
}

}  // namespace

CaddyProxy::CaddyProxy(int upstream_port, Udp udp, std::optional<Certificate> certificate)
    : udp_(udp), certificate_(std::move(certificate)) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (start(upstream_port)) return;
  }
  throw std::runtime_error("CaddyProxy: caddy could not bind a port in " + std::to_string(kAttempts) +
                           " tries:\n" + tail(read_log(log_file())));
}

CaddyProxy::~CaddyProxy() {
  stop();
}

std::string CaddyProxy::base_url() const {
  return "https://localhost:" + std::to_string(port_);
}

std::string CaddyProxy::root_ca_file() const {
  return (dir_.path() / "storage" / "pki" / "authorities" / "local" / "root.crt").string();
}

std::filesystem::path CaddyProxy::log_file() const {
  return dir_.path() / "caddy.log";
}

bool CaddyProxy::start(int upstream_port) {
  const std::string caddy = find_caddy();
  port_ = free_port(udp_ != Udp::Off);
  black_hole_.reset();
  if (udp_ == Udp::BlackHole) {
    try {
      black_hole_.emplace(port_);
    } catch (const std::runtime_error&) {
      return false;  // the UDP port went to someone else meanwhile
    }
  }
  const std::filesystem::path config = dir_.path() / "Caddyfile";
  std::ofstream(config) << caddyfile(dir_.path() / "storage", port_, upstream_port, udp_, certificate_);

  // Caddy and the libraries in it keep state under HOME and the XDG folders: all in the temp folder.
  const std::string home = dir_.path().string();
  std::vector<std::string> env_text = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                                       "XDG_CONFIG_HOME=" + home + "/config"};
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") ||
        entry.starts_with("XDG_CONFIG_HOME="))
      continue;
    env_text.emplace_back(entry);
  }
  std::string config_text = config.string();
  std::vector<std::string> args_text = {caddy, "run", "--adapter", "caddyfile", "--config", config_text};
  pid_ = spawn_child(std::move(args_text), log_file(), std::move(env_text));

  const auto deadline = Clock::now() + kStartLimit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      const std::string log = read_log(log_file());
      if (log.find("address already in use") != std::string::npos) return false;
      throw std::runtime_error("CaddyProxy: caddy exited at start:\n" + tail(log));
    }
    const bool up = certificate_ ? answers(port_, std::nullopt)
                                 : std::filesystem::exists(root_ca_file()) && answers(port_, root_ca_file());
    if (up && (udp_ != Udp::Http3 || udp_bound(port_))) return true;
    std::this_thread::sleep_for(20ms);
  }
  stop();
  throw std::runtime_error("CaddyProxy: caddy did not answer within " +
                           std::to_string(std::chrono::seconds(kStartLimit).count()) + " s:\n" +
                           tail(read_log(log_file())));
}

void CaddyProxy::stop() {
  stop_child(pid_, kStopLimit);
}

std::vector<std::string> caddy_roots(const CaddyProxy& proxy) {
  std::vector<std::string> roots = http::testing::test_ca_roots();
  for (auto& pem : http::scan_pem_certificates(http::testing::read_file(proxy.root_ca_file()))) {
    roots.push_back(std::move(pem));
  }
  if (roots.size() < 2)
    throw std::runtime_error("CaddyProxy: no root certificate in " + proxy.root_ca_file());
  return roots;
}

}  // namespace zephlane::testing
