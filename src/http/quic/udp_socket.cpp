/*
 * Opens one connected, non-blocking UDP socket per remote address and tunes it once: large kernel
 * buffers, a probe for GSO and GRO, and path MTU probing. send cuts a batch into datagrams of the
 * segment size. It uses one sendmsg when GSO works and one call per datagram otherwise, and turns
 * GSO off for good after the first batch the device rejects. receive never blocks and returns the
 * byte count together with the size of each datagram in the buffer, which is the whole count
 * unless GRO joined several.
 */
#include "http/quic/udp_socket.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zephlane::http {
namespace {

// Large enough for a fast link's bursts between two reads; the kernel caps it at its maximum.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;

}  // namespace

UdpSocket::UdpSocket(const sockaddr* remote, socklen_t remote_length) {
  fd_ = ::socket(remote->sa_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // A connected socket hears only its peer and learns of ICMP errors as ECONNREFUSED.
  if (::connect(fd_, remote, remote_length) != 0) {
    // Saved before close, which may itself change errno.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect");
  }
  // Copies at most the storage's size, so an oversized length cannot overrun remote_; the length
  // itself is kept as given.
  std::memcpy(&remote_, remote, std::min<std::size_t>(remote_length, sizeof remote_));
  remote_length_ = remote_length;
  local_length_ = sizeof local_;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &local_length_);
  const int buffer = kSocketBufferBytes;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  const int on = 1;
  // GRO counts only when the kernel accepts the option; receive then reads the segment size from
  // each message's control data.
  gro_ = ::setsockopt(fd_, IPPROTO_UDP, UDP_GRO, &on, sizeof on) == 0;
  // Probed with a zero size, which leaves each send to name its own segment size.
  const int zero = 0;
  gso_ = ::setsockopt(fd_, IPPROTO_UDP, UDP_SEGMENT, &zero, sizeof zero) == 0;
  // Path MTU discovery is QUIC's own: the kernel must neither fragment nor refuse larger datagrams.
  const int pmtu = remote->sa_family == AF_INET6 ? IPV6_PMTUDISC_PROBE : IP_PMTUDISC_PROBE;
  if (remote->sa_family == AF_INET6) {
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &pmtu, sizeof pmtu);
  } else {
    ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
  }
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int UdpSocket::send_one(const std::uint8_t* data, std::size_t size, std::size_t segment) {
  iovec iov{const_cast<std::uint8_t*>(data), size};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
  // Only a batch needs the UDP_SEGMENT control message, whose size is a 16-bit value: 3000 bytes
  // at 1200 go out as 1200, 1200 and 600.
  if (segment < size) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto segment_size = static_cast<std::uint16_t>(segment);
    std::memcpy(CMSG_DATA(header), &segment_size, sizeof segment_size);
  }
  for (;;) {
    if (::sendmsg(fd_, &message, 0) >= 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
      // Waits up to 10 ms for room and then retries whatever poll answered, so a full buffer
      // stalls the sender instead of dropping datagrams.
      pollfd writable{fd_, POLLOUT, 0};
      ::poll(&writable, 1, 10);
      continue;
    }
    return errno;
  }
}

int UdpSocket::send(const std::uint8_t* data, std::size_t size, std::size_t segment) {
  if (size == 0) return 0;
  // A single datagram (segment at least size) goes straight out whether GSO works or not.
  if (segment >= size || gso_) {
    const int error = send_one(data, size, segment >= size ? size : segment);
    // A device or path without segmentation offload: from now on one datagram a call.
    if (segment < size && (error == EIO || error == EINVAL)) {
      gso_ = false;
    } else {
      return error;
    }
  }
  for (std::size_t offset = 0; offset < size; offset += segment) {
    // Each slice passes the whole size as its segment, so send_one attaches no control message:
    // 3000 at 1200 takes three sendmsg calls.
    if (const int error = send_one(data + offset, std::min(segment, size - offset), size); error != 0) {
      return error;
    }
  }
  return 0;
}

long UdpSocket::receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& segment) {
  iovec iov{buffer, capacity};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  for (;;) {
    const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT);
    if (n >= 0) {
      // Without a GRO message the read holds one datagram, so its size is the count itself.
      segment = static_cast<std::size_t>(n);
      if (gro_) {
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
          if (header->cmsg_level == IPPROTO_UDP && header->cmsg_type == UDP_GRO) {
            int size = 0;
            std::memcpy(&size, CMSG_DATA(header), sizeof size);
            if (size > 0) segment = static_cast<std::size_t>(size);
          }
        }
      }
      return n;
    }
    if (errno == EINTR) continue;
    // Nothing waiting reads as 0, and a failure as a negative errno.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -errno;
  }
}

}  // namespace zephlane::http
