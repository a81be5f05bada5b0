/*
 * Lets sleeping threads wake early: raise sets the flag under the mutex, then wakes every waiter.
 */
#include "fakes/fake_state.h"

namespace zephlane::fakes {

bool StopSignal::sleep_until(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mu_);
  // True only when the time passed with no raise.
  return !cv_.wait_until(lock, when, [&] { return raised_; });
}

void StopSignal::raise() {
  {
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::raised() const {
  std::lock_guard lock(mu_);
  return raised_;
}

}  // namespace zephlane::fakes
