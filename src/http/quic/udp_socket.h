// UdpSocket: the connected UDP socket under one QUIC connection, with the kernel's batching
// where it has it: UDP_SEGMENT sends many equal datagrams in one call (GSO) and UDP_GRO hands
// several received datagrams over in one buffer. Without them, datagrams go one by one.
//
//   UdpSocket socket(remote, remote_length);          // throws std::system_error
//   socket.send(batch, batch_size, segment_size);     // datagrams of segment_size (last shorter)
//   std::size_t segment = 0;
//   std::size_t n = socket.receive(buffer, capacity, segment);  // 0: nothing waiting
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace zephlane::http {

class UdpSocket {
 public:
  // Room for the largest GRO batch the kernel hands over.
  static constexpr std::size_t kReceiveBufferSize = 64 * 1024;
  // The most datagrams one GSO send may carry.
  static constexpr std::size_t kMaxSegments = 64;

  UdpSocket(const sockaddr* remote, socklen_t remote_length);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int fd() const { return fd_; }
  const sockaddr* local_address() const { return reinterpret_cast<const sockaddr*>(&local_); }
  socklen_t local_length() const { return local_length_; }
  const sockaddr* remote_address() const { return reinterpret_cast<const sockaddr*>(&remote_); }
  socklen_t remote_length() const { return remote_length_; }
  bool gso() const { return gso_; }

  // Sends the datagrams; returns 0 or the errno of a failure the connection cannot outlive
  // (e.g. ECONNREFUSED from an ICMP answer). A full socket buffer waits.
  int send(const std::uint8_t* data, std::size_t size, std::size_t segment);
  // Bytes received (0 when nothing waits) and the size of each datagram in them; -errno on failure.
  long receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& segment);

 private:
  int send_one(const std::uint8_t* data, std::size_t size, std::size_t segment);

  int fd_ = -1;
  sockaddr_storage local_{};
  socklen_t local_length_ = 0;
  sockaddr_storage remote_{};
  socklen_t remote_length_ = 0;
  bool gso_ = false;
  bool gro_ = false;
};

}  // namespace zephlane::http
