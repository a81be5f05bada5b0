/*
 * Folds upload byte counts into a smoothed speed and turns a remaining byte count and speed into
 * seconds left.
 */
#include "workers/speed_sample.h"

#include <cmath>

namespace zephlane {

double sample_upload_speed(SpeedSample& sample, Clock::Instant now) {
  const double elapsed = now > sample.last ? std::chrono::duration<double>(now - sample.last).count() : 0.0;
  // Example: 3 MB counted over 1 s with an old speed of 2 MB/s gives 0.65 × 2 + 0.35 × 3 = 2.35
  // MB/s.
  if (elapsed >= 0.5 && sample.bytes > 0) {
    const double rate = static_cast<double>(sample.bytes) / elapsed;
    sample.speed = sample.speed > 0 ? 0.65 * sample.speed + 0.35 * rate : rate;
    sample.bytes = 0;
    sample.last = now;
  } else if (elapsed >= 2 && sample.bytes == 0) {
    sample.speed *= 0.5;
    sample.last = now;
  }
  return sample.speed;
}

std::optional<std::uint64_t> eta_seconds(std::uint64_t remaining, double speed) {
  // !(speed > 1) also rejects NaN.
  if (remaining == 0 || !(speed > 1)) return std::nullopt;
  const double seconds = std::ceil(static_cast<double>(remaining) / speed);
  // This literal rounds to 2^64 as a double, and larger values cannot convert to uint64_t.
  if (seconds >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace zephlane
