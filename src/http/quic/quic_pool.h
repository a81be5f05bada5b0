// QuicPool: a client's resting HTTP/3 connections, per (host, port). A request checks one out
// for itself alone and gives it back when done; a connection rests only while younger than its
// idle time-out (with a margin) and no more than the per-host limit. On checkout it first
// reads what the server sent while it rested and is dropped when closed, draining or told GOAWAY.
//
//   std::unique_ptr<QuicConnection> c = pool.checkout(host, port);  // nullptr: connect anew
//   ...
//   pool.give_back(host, port, std::move(c));
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/quic/quic_connection.h"

namespace zephlane::http {

class QuicPool {
 public:
  QuicPool(std::chrono::milliseconds keep, int max_per_host) : keep_(keep), max_per_host_(max_per_host) {}

  std::unique_ptr<QuicConnection> checkout(const std::string& host, int port);
  void give_back(const std::string& host, int port, std::unique_ptr<QuicConnection> connection);

 private:
  bool fresh(const QuicConnection& connection) const;

  std::chrono::milliseconds keep_;
  int max_per_host_;
  std::mutex mutex_;
  std::map<std::pair<std::string, int>, std::vector<std::unique_ptr<QuicConnection>>> idle_;
};

}  // namespace zephlane::http
