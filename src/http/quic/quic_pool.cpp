#include "http/quic/quic_pool.h"

#include <algorithm>

namespace zephlane::http {
namespace {

// Closer to the idle time-out than this, the server may drop the connection while a request is on its way.
constexpr std::chrono::milliseconds kIdleMargin{5000};

}  // namespace

bool QuicPool::fresh(const QuicConnection& connection) const {
  const auto idle = connection.agreed_idle_timeout();
  const auto limit = std::min(keep_, idle > 2 * kIdleMargin ? idle - kIdleMargin : idle / 2);
  return QuicConnection::Clock::now() - connection.last_used() < limit;
}

std::unique_ptr<QuicConnection> QuicPool::checkout(const std::string& host, int port) {
  for (;;) {
    std::unique_ptr<QuicConnection> connection;
    {
      std::lock_guard lock(mutex_);
      auto it = idle_.find({host, port});
      if (it == idle_.end() || it->second.empty()) return nullptr;
      // The most recently used one: the likeliest to be alive.
      connection = std::move(it->second.back());
      it->second.pop_back();
    }
    connection->clear_wake();
    if (fresh(*connection) && connection->refresh()) return connection;
    // Dropped here, outside the lock: closing sends a packet.
  }
}

void QuicPool::give_back(const std::string& host, int port, std::unique_ptr<QuicConnection> connection) {
  if (!connection || !connection->usable()) return;
  connection->touch_used();
  std::vector<std::unique_ptr<QuicConnection>> stale;
  {
    std::lock_guard lock(mutex_);
    auto& list = idle_[{host, port}];
    for (auto& resting : list) {
      if (!fresh(*resting)) stale.push_back(std::move(resting));
    }
    std::erase(list, nullptr);
    if (list.size() < static_cast<std::size_t>(std::max(0, max_per_host_))) {
      list.push_back(std::move(connection));
    } else {
      stale.push_back(std::move(connection));
    }
  }
}

}  // namespace zephlane::http
