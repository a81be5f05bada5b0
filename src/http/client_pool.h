// HttpClientPool: the 25 clients every request of the back end goes through: 12 HTTP/2
// transfer clients, 12 HTTP/3 slots and one metadata client, with a shared round-robin
// counter and the shared `http3_usable` flag. Copies share the clients and both atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"

namespace zephlane::http {

inline constexpr const char* kProductToken = "Zephlane/0.2";

struct PoolTimeouts {  // injectable for tests
  std::chrono::milliseconds stall_timeout{60000};
};

struct HttpClientPool {
  std::vector<std::shared_ptr<HttpClient>> h2;
  std::vector<std::shared_ptr<HttpClient>> h3;
  std::shared_ptr<HttpClient> meta;
  std::shared_ptr<std::atomic<std::uint64_t>> next;
  std::shared_ptr<std::atomic<bool>> http3_usable;

  std::size_t next_index() const;
  const std::shared_ptr<HttpClient>& h2_at(std::size_t index) const;
  const std::shared_ptr<HttpClient>& h3_at(std::size_t index) const;
  const std::shared_ptr<HttpClient>& primary_client() const { return h2.front(); }
};

// PEM certificate blocks found in a text, each from its BEGIN line to its END line with every
// line ending in "\n"; CRLF is read as LF; a block that never ends is dropped.
std::vector<std::string> scan_pem_certificates(std::string_view text);
// The extra roots named by SSL_CERT_FILE, else CURL_CA_BUNDLE; none when unset or unreadable.
std::vector<std::string> extra_roots_from_env();

ClientSettings h2_client_settings(const std::vector<std::string>& roots);
ClientSettings h3_client_settings(const std::vector<std::string>& roots);
ClientSettings meta_client_settings(const std::vector<std::string>& roots);

// Builds the pool with the roots from the environment; throws HttpBuildError.
HttpClientPool build_client_pool(PoolTimeouts timeouts = {});

}  // namespace zephlane::http
