// Tray tooltip pacing: at most one change a second, and the last text offered always lands.
#include "shell/tooltip_throttle.h"

#include <gtest/gtest.h>

namespace zephlane::shell {
namespace {

using namespace std::chrono_literals;
using Clock = TooltipThrottle::Clock;

TEST(TooltipThrottle, ChangesAtMostOnceASecondAndTheLastTextLands) {
  TooltipThrottle throttle;
  const Clock::time_point t0{};
  EXPECT_EQ(throttle.offer("idle", t0), "idle");
  EXPECT_EQ(throttle.pending_due(), std::nullopt);

  EXPECT_EQ(throttle.offer("1 MB/s", t0 + 100ms), std::nullopt);
  EXPECT_EQ(throttle.offer("2 MB/s", t0 + 600ms), std::nullopt);  // replaces the waiting text
  EXPECT_EQ(throttle.pending_due(), t0 + 1s);
  EXPECT_EQ(throttle.take_due(t0 + 900ms), std::nullopt);  // not yet
  EXPECT_EQ(throttle.take_due(t0 + 1s), "2 MB/s");
  EXPECT_EQ(throttle.pending_due(), std::nullopt);

  EXPECT_EQ(throttle.offer("3 MB/s", t0 + 1500ms), std::nullopt);
  EXPECT_EQ(throttle.pending_due(), t0 + 2s);
  EXPECT_EQ(throttle.offer("2 MB/s", t0 + 1600ms), std::nullopt);  // back to what shows: nothing to change
  EXPECT_EQ(throttle.take_due(t0 + 2s), std::nullopt);

  EXPECT_EQ(throttle.offer("idle", t0 + 5s), "idle");        // a quiet second has passed: at once
  EXPECT_EQ(throttle.offer("idle", t0 + 7s), std::nullopt);  // the same text again changes nothing
  EXPECT_EQ(throttle.pending_due(), std::nullopt);
}

}  // namespace
}  // namespace zephlane::shell
