// Clock: the source of time and of sleeps for everything that waits (scheduler rounds,
// statistics ticks, throttle waits, back-offs). Production code uses Clock::system();
// tests inject a manual clock so waits are instant and deterministic.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace zephlane {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t wall_ms() const = 0;
  // Sleeps for `duration`; returns false, at once, when `stop` is requested first.
  virtual bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) = 0;

  static std::shared_ptr<Clock> system();
};

}  // namespace zephlane
