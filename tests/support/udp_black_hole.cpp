#include "support/udp_black_hole.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace zephlane::testing {

UdpBlackHole::UdpBlackHole() : UdpBlackHole(0) {}

UdpBlackHole::UdpBlackHole(int port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw std::runtime_error("UdpBlackHole: socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd_);
    throw std::runtime_error("UdpBlackHole: cannot bind udp 127.0.0.1:" + std::to_string(port));
  }
  port_ = ntohs(address.sin_port);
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
