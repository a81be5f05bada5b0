// UdpBlackHole: a UDP socket on 127.0.0.1 that takes every datagram and does nothing with it: no
// answer, and, being bound, no ICMP "port unreachable" either. So a QUIC client sent there sees the
// silence of a firewall that drops UDP, and has to give up on its own timers.
//
//   UdpBlackHole hole;                   // a free port
//   UdpBlackHole hole_at(tcp_port);      // or a given one, e.g. the port an HTTPS server holds on TCP
//   ... point a client at udp 127.0.0.1:hole.port() ...
//   EXPECT_GT(hole.datagrams(), 0u);
//
// CaddyProxy(..., CaddyProxy::Udp::BlackHole) pairs one with a caddy serving HTTPS on the same port.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace zephlane::testing {

class UdpBlackHole {
 public:
  UdpBlackHole();                   // a free port; throws when none can be bound
  explicit UdpBlackHole(int port);  // exactly this port; throws when it is taken on UDP
  ~UdpBlackHole();
  UdpBlackHole(const UdpBlackHole&) = delete;
  UdpBlackHole& operator=(const UdpBlackHole&) = delete;

  int port() const { return port_; }
  // Datagrams swallowed so far.
  std::size_t datagrams() const { return datagrams_.load(); }

 private:
  void drain();

  int fd_ = -1;
  int wake_[2] = {-1, -1};  // a pipe whose write end stops the drain
  int port_ = 0;
  std::atomic<std::size_t> datagrams_{0};
  std::thread thread_;
};

}  // namespace zephlane::testing
