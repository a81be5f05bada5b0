/*
 * Turns remaining bytes and a speed into whole seconds, rounded up: 1000 bytes at 300 bytes/s
 * gives 4. Nothing left, or a speed not above 1 (NaN included), gives none.
 */
#include "engine/speed_sample.h"

#include <cmath>

namespace zephlane {

std::optional<std::uint64_t> eta_seconds(std::uint64_t remaining, double speed) {
  if (remaining == 0 || !(speed > 1)) return std::nullopt;
  const double seconds = std::ceil(static_cast<double>(remaining) / speed);
  if (seconds >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace zephlane
