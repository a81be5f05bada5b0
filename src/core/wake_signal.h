// WakeSignal: wakes a thread that waits for work (the scheduler, a worker's writer, the token
// store's catch-up). Notify-one with one pending wake-up: a notify while nobody waits makes the next
// wait return at once; several such notifies count as one.
//
//   WakeSignal wake;
//   while (wake.wait(stop)) do_the_work();  // elsewhere: wake.notify();
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace zephlane {

class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    cv_.notify_one();
  }
  // Returns true when woken (consuming the pending wake), false on time-out or stop.
  bool wait_for(std::chrono::nanoseconds timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    bool woken = cv_.wait_for(lock, stop, timeout, [&] { return pending_; });
    if (woken) pending_ = false;
    return woken;
  }
  // Waits until woken (consuming the pending wake, true) or stopped (false).
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    bool woken = cv_.wait(lock, stop, [&] { return pending_; });
    if (woken) pending_ = false;
    return woken;
  }
  bool pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

}  // namespace zephlane
