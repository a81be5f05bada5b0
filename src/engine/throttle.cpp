/*
 * A token bucket on bytes per second. The limit is multiplied by 1024 × 1024, and the bucket
 * starts full. It holds at most one second of rate or 65536 bytes, whichever is larger. A zero,
 * negative or non-finite limit turns it off.
 */
#include "engine/throttle.h"

#include <algorithm>
#include <cmath>

namespace zephlane {

double throttle_rate_for_limit(double speed_limit_mbps) {
  if (!std::isfinite(speed_limit_mbps) || speed_limit_mbps <= 0) return 0;
  double rate = speed_limit_mbps * 1024.0 * 1024.0;
  // A limit so large that the byte rate overflows is no limit at all.
  return std::isfinite(rate) ? rate : 0;
}

Throttle::Throttle(double speed_limit_mbps, std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
  rate_ = throttle_rate_for_limit(speed_limit_mbps);
  tokens_ = rate_;
  last_ = clock_->now();
  unlimited_ = rate_ <= 0;
}

void Throttle::set_limit(double speed_limit_mbps) {
  std::lock_guard lock(mutex_);
  rate_ = throttle_rate_for_limit(speed_limit_mbps);
  tokens_ = rate_;
  last_ = clock_->now();
  unlimited_ = rate_ <= 0;
}

bool Throttle::acquire(std::uint64_t bytes, std::stop_token stop) {
  // The relaxed read only skips the lock; rate_ is checked again under it.
  if (bytes == 0 || unlimited_.load(std::memory_order_relaxed)) return true;
  double remaining = static_cast<double>(bytes);
  while (true) {
    double wait_seconds;
    {
      std::lock_guard lock(mutex_);
      if (rate_ <= 0) return true;
      auto now = clock_->now();
      // A clock that went backwards adds no tokens.
      double elapsed = now > last_ ? std::chrono::duration<double>(now - last_).count() : 0.0;
      last_ = now;
      tokens_ = std::min(elapsed * rate_ + tokens_, std::max(rate_, 65536.0));
      if (tokens_ >= remaining) {
        tokens_ -= remaining;
        return true;
      }
      // Take what is there; a request larger than the bucket never waits for a full one.
      if (tokens_ > 0) {
        remaining -= tokens_;
        tokens_ = 0;
      }
      // Example: at a limit of 2 (2,097,152 bytes/s), 100,000 missing bytes wait about 0.048 s.
      // Waits stay between 5 ms and 250 ms, and then the loop refills and checks again.
      wait_seconds = std::clamp(remaining / rate_, 0.005, 0.25);
    }
    auto wait =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wait_seconds));
    // When the sleep reports false, acquire gives up and returns false without the bytes.
    if (!clock_->sleep_for(wait, stop)) return false;
  }
}

double Throttle::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

double Throttle::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

}  // namespace zephlane
