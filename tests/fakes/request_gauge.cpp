/*
 * Counts in-flight requests whose path starts with the watched prefix, and the most seen at once.
 * enter returns a token whose destruction calls leave. Changing the prefix in reset_peak bumps the
 * epoch and zeroes the count, so tokens from the old prefix no longer decrement it.
 */
#include <algorithm>

#include "fakes/fake_state.h"

namespace zephlane::fakes {

std::shared_ptr<void> RequestGauge::enter(const std::string& path) {
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(mu_);
    // rfind at position 0 is a prefix test; an empty prefix matches every path.
    if (path.rfind(prefix_, 0) != 0) return nullptr;
    peak_ = std::max(peak_, ++current_);
    epoch = epoch_;
  }
  // No object behind the token: its deleter is the point.
  return std::shared_ptr<void>(nullptr, [this, epoch](void*) { leave(epoch); });
}

void RequestGauge::leave(std::uint64_t epoch) {
  std::lock_guard lock(mu_);
  if (epoch == epoch_) --current_;
}

std::size_t RequestGauge::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

void RequestGauge::reset_peak(const std::string& prefix) {
  std::lock_guard lock(mu_);
  if (prefix != prefix_) {
    prefix_ = prefix;
    ++epoch_;
    current_ = 0;
  }
  peak_ = current_;
}

}  // namespace zephlane::fakes
