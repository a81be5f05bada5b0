#include <algorithm>

#include "fakes/fake_state.h"

namespace zephlane::fakes {

std::shared_ptr<void> RequestGauge::enter() {
  {
    std::lock_guard lock(mu_);
    peak_ = std::max(peak_, ++current_);
  }
  // No object behind the token: its deleter is the point.
  return std::shared_ptr<void>(nullptr, [this](void*) { leave(); });
}

void RequestGauge::leave() {
  std::lock_guard lock(mu_);
  --current_;
}

std::size_t RequestGauge::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

void RequestGauge::reset_peak() {
  std::lock_guard lock(mu_);
  peak_ = current_;
}

}  // namespace zephlane::fakes
