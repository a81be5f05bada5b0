// Throttle: the one token bucket that paces all file data of all transfers together.
// Every byte stream asks for the bytes of its next block and waits until they may pass.
// The rate is the speed limit in MiB/s × 1,048,576 (0: no limit); the bucket holds at most
// max(rate, 64 KiB) and starts full to one second's worth.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/clock.h"

namespace zephlane {

// Bytes per second for a limit in MiB per second; 0 (unlimited) unless positive and finite.
double throttle_rate_for_limit(double speed_limit_mbps);

class Throttle {
 public:
  Throttle(double speed_limit_mbps, std::shared_ptr<Clock> clock);

  // Sets the rate and refills the bucket to one second's worth. Waiters see it on their next try.
  void set_limit(double speed_limit_mbps);
  // Returns once `bytes` may pass, or false at once when `stop` is requested while waiting.
  bool acquire(std::uint64_t bytes, std::stop_token stop = {});

  double rate() const;
  double tokens() const;

 private:
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  double rate_ = 0;
  std::atomic<bool> unlimited_{true};  // lets unlimited streams pass without the lock
  double tokens_ = 0;
  Clock::Instant last_;
};

}  // namespace zephlane
