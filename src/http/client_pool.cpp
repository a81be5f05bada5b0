/*
 * Builds the pool's clients from three settings recipes that share one transfer base.
 * build_client_pool reads the extra roots once, then makes kRounds rounds of one HTTP/2 client and
 * one HTTP/3 client, with the stall timeout from PoolTimeouts on every client. After the rounds it
 * adds the metadata client and the two shared atomics. The index helpers reduce any counter value
 * modulo the vector size, so callers may pass raw, ever-growing indexes.
 */
#include "http/client_pool.h"

namespace zephlane::http {
namespace {

// The number of entries in each of h2 and h3, and so the modulus of next_index.
constexpr int kRounds = 12;

// Example: user_agent("; HTTP3") gives "Zephlane/0.2 (Linux; Desktop; HTTP3)".
std::string user_agent(std::string_view suffix) {
  std::string agent = kProductToken;
  agent += " (Linux; Desktop";
  agent += suffix;
  agent += ")";
  return agent;
}

ClientSettings transfer_settings(const std::vector<std::string>& roots) {
  ClientSettings s;
  s.connect_timeout = std::chrono::seconds(15);
  // No overall deadline for transfers; the curl backend runs its stall guard only when
  // total_timeout is empty, so long transfers are watched for stalls instead.
  s.total_timeout.reset();
  s.idle_connection_keep = std::chrono::seconds(90);
  s.max_idle_connections_per_host = 8;
  s.tcp_nodelay = true;
  s.extra_roots_pem = roots;
  return s;
}

}  // namespace

ClientSettings h2_client_settings(const std::vector<std::string>& roots) {
  ClientSettings s = transfer_settings(roots);
  s.version = HttpVersion::Http11Or2;
  s.user_agent = user_agent("");
  return s;
}

ClientSettings h3_client_settings(const std::vector<std::string>& roots) {
  ClientSettings s = transfer_settings(roots);
  s.version = HttpVersion::Http3Only;
  // A shorter connect timeout than HTTP/2's 15 s.
  s.connect_timeout = std::chrono::seconds(6);
  s.user_agent = user_agent("; HTTP3");
  return s;
}

ClientSettings meta_client_settings(const std::vector<std::string>& roots) {
  ClientSettings s = transfer_settings(roots);
  s.connect_timeout = std::chrono::seconds(10);
  // The metadata client gets a total deadline, which turns the curl backend's stall guard off for
  // it.
  s.total_timeout = std::chrono::seconds(25);
  s.user_agent = user_agent("; Meta");
  return s;
}

HttpClientPool build_client_pool(PoolTimeouts timeouts) {
  const std::vector<std::string> roots = extra_roots_from_env();
  auto with_stall = [&](ClientSettings s) {
    s.stall_timeout = timeouts.stall_timeout;
    return s;
  };
  HttpClientPool pool;
  pool.h2.reserve(kRounds);
  pool.h3.reserve(kRounds);
  for (int round = 0; round < kRounds; ++round) {
    // Not guarded: a failed HTTP/2 build propagates out of the pool build.
    pool.h2.push_back(HttpClient::build(with_stall(h2_client_settings(roots))));
    std::shared_ptr<HttpClient> h3;
    try {
      // Any std::exception from the HTTP/3 build is caught, not only HttpBuildError.
      h3 = HttpClient::build(with_stall(h3_client_settings(roots)));
    } catch (const std::exception&) {
      h3 = pool.h2.back();  // no HTTP/3 here: the slot carries this round's HTTP/2 client
    }
    pool.h3.push_back(std::move(h3));
  }
  pool.meta = HttpClient::build(with_stall(meta_client_settings(roots)));
  pool.next = std::make_shared<std::atomic<std::uint64_t>>(0);
  pool.http3_usable = std::make_shared<std::atomic<bool>>(true);
  return pool;
}

std::size_t HttpClientPool::next_index() const {
  // fetch_add hands every caller a distinct counter value; with 12 clients, counter 25 gives index
  // 1.
  return static_cast<std::size_t>(next->fetch_add(1) % h2.size());
}

const std::shared_ptr<HttpClient>& HttpClientPool::h2_at(std::size_t index) const {
  return h2[index % h2.size()];
}

const std::shared_ptr<HttpClient>& HttpClientPool::h3_at(std::size_t index) const {
  return h3[index % h3.size()];
}

}  // namespace zephlane::http
