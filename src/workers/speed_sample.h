// SpeedSample: the smoothed speed of one transfer. Bytes are added as they land; at most every
// 0.4 s the rate since the last sample is folded into the speed (0.65 old + 0.35 new; the first
// rate is taken as it is). Guard it with a mutex when several streams share it.
//
//   double bps = sample.add(n, clock.now());
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/clock.h"

namespace zephlane {

struct SpeedSample {
  std::uint64_t bytes = 0;  // since the last sample
  double speed = 0;         // bytes per second
  Clock::Instant last{};

  // Adds `count` bytes (saturating) and returns the speed, new or unchanged.
  double add(std::uint64_t count, Clock::Instant now) {
    bytes = count > std::numeric_limits<std::uint64_t>::max() - bytes
                ? std::numeric_limits<std::uint64_t>::max()
                : bytes + count;
    const double elapsed = now > last ? std::chrono::duration<double>(now - last).count() : 0.0;
    if (elapsed >= 0.4) {
      const double rate = static_cast<double>(bytes) / elapsed;
      speed = speed > 0 ? 0.65 * speed + 0.35 * rate : rate;
      bytes = 0;
      last = now;
    }
    return speed;
  }
};

// One tick of an upload's speed meter: with bytes counted, at least every 0.5 s the rate is folded
// in as above; after 2 s without bytes the speed halves.
double sample_upload_speed(SpeedSample& sample, Clock::Instant now);

// Seconds left at `speed` for `remaining` bytes: none when nothing remains or the speed is 1 B/s
// or less; saturates at the largest count.
std::optional<std::uint64_t> eta_seconds(std::uint64_t remaining, double speed);

}  // namespace zephlane
