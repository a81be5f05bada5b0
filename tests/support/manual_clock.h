// ManualClock: a clock for tests whose sleeps advance virtual time at once, so code that
// waits (throttle, back-off, scheduler rounds) runs instantly and deterministically.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "core/clock.h"

namespace zephlane::testing {

class ManualClock final : public Clock {
 public:
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::int64_t wall_ms() const override {
    std::lock_guard lock(mutex_);
    return wall_base_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(now_ - Instant{}).count();
  }
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    now_ += duration;
    return true;
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  Instant now_{std::chrono::hours(1)};
  std::int64_t wall_base_ms_ = 1'800'000'000'000;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace zephlane::testing
