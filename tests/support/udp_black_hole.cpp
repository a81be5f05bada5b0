/*
 * Binds a non-blocking UDP socket on loopback and runs one thread that reads and counts every
 * datagram until the destructor wakes it through a pipe. The counter is the only state both
 * threads touch.
 */
#include "support/udp_black_hole.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/child_process.h"

namespace zephlane::testing {

UdpBlackHole::UdpBlackHole() : UdpBlackHole(0) {}

UdpBlackHole::UdpBlackHole(int port) {
  const LoopbackSocket socket = open_loopback(SOCK_DGRAM | SOCK_NONBLOCK, port);
  if (socket.fd < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (socket.fd >= 0) ::close(socket.fd);
    throw std::runtime_error("UdpBlackHole: cannot bind udp 127.0.0.1:" + std::to_string(port));
  }
  fd_ = socket.fd;
  port_ = socket.port;
  thread_ = std::thread([this] { drain(); });
}

UdpBlackHole::~UdpBlackHole() {
  ::close(wake_[1]);
  thread_.join();
  ::close(wake_[0]);
  ::close(fd_);
}

// Reads rather than leaving datagrams queued, so a long test never fills the socket's buffer and
// every datagram is counted.
void UdpBlackHole::drain() {
  pollfd fds[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                   {.fd = wake_[0], .events = POLLIN, .revents = 0}};
  char sink[65536];
  while (::poll(fds, 2, -1) >= 0 || errno == EINTR) {
    if (fds[1].revents) return;
    while (::recv(fd_, sink, sizeof sink, 0) >= 0) ++datagrams_;
  }
}

}  // namespace zephlane::testing
