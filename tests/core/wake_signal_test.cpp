/*
 * Checks that WakeSignal keeps at most one pending wake. A notify with no waiter ends the next
 * wait at once, repeated notifies merge into one, and a notify from another thread ends a timed
 * wait.
 */
#include "core/wake_signal.h"

#include <gtest/gtest.h>

#include <thread>

namespace zephlane {
namespace {

using namespace std::chrono_literals;

TEST(WakeSignalTest, KeepsOnePendingWake) {
  WakeSignal wake;
  EXPECT_FALSE(wake.wait_for(1ms));
  wake.notify();
  wake.notify();
  EXPECT_TRUE(wake.wait_for(0ms)) << "a wake while nobody waited ends the next wait at once";
  EXPECT_FALSE(wake.wait_for(1ms)) << "several wakes count as one";

  std::thread notifier([&] {
    std::this_thread::sleep_for(20ms);
    wake.notify();
  });
  EXPECT_TRUE(wake.wait_for(30s));
  notifier.join();
  wake.notify();
  EXPECT_TRUE(wake.wait({})) << "a wait without a time limit takes the pending wake";

  // With stop already requested, both the timed and the untimed wait return false.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(wake.wait_for(30s, stop.get_token()));
  EXPECT_FALSE(wake.wait(stop.get_token()));
}

}  // namespace
}  // namespace zephlane
