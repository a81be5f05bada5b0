// A client pool that carries only its shared flags: nothing sent through it can reach a network.
// For checks and cores that must never send a request.
//
//   DriveClient client(testing::offline_pool(), nullptr, endpoints, context);
#pragma once

#include <atomic>
#include <memory>

#include "http/client_pool.h"

namespace zephlane::testing {

inline http::HttpClientPool offline_pool() {
  http::HttpClientPool pool;
  pool.next = std::make_shared<std::atomic<std::uint64_t>>(0);
  pool.http3_usable = std::make_shared<std::atomic<bool>>(true);
  return pool;
}

}  // namespace zephlane::testing
