// A datagram to the black hole is taken in silence, where one to a port nobody holds comes back as
// ICMP port unreachable (ECONNREFUSED on a connected socket): the difference a QUIC client sees.
#include "support/udp_black_hole.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace zephlane::testing {
namespace {

using namespace std::chrono_literals;

// Sends one datagram from a socket connected to udp 127.0.0.1:<port>, then waits a little for
// anything back: the errno of the receive (EAGAIN when nothing came, ECONNREFUSED on ICMP).
int send_and_listen(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  timeval wait{.tv_sec = 0, .tv_usec = 300000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  EXPECT_EQ(::send(fd, "hello?", 6, 0), 6);
  char reply[64];
  const int got = static_cast<int>(::recv(fd, reply, sizeof reply, 0));
  const int error = got < 0 ? errno : 0;
  ::close(fd);
  return error;
}

TEST(UdpBlackHole, SwallowsDatagramsWhereAnEmptyPortRefuses) {
  int empty_port = 0;
  {
    UdpBlackHole gone;  // a port that was just free, and is again
    empty_port = gone.port();
  }
  EXPECT_EQ(send_and_listen(empty_port), ECONNREFUSED);

  UdpBlackHole hole;
  EXPECT_NE(hole.port(), 0);
  EXPECT_EQ(send_and_listen(hole.port()), EAGAIN);
  EXPECT_EQ(send_and_listen(hole.port()), EAGAIN);
  for (int i = 0; i < 500 && hole.datagrams() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(hole.datagrams(), 2u);

  EXPECT_THROW(UdpBlackHole taken(hole.port()), std::runtime_error);
}

}  // namespace
}  // namespace zephlane::testing
