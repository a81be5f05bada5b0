// The smoothed speed and the time left shown for a transfer.
#include <gtest/gtest.h>

#include "workers/speed_sample.h"

namespace zephlane {
namespace {

using namespace std::chrono_literals;

TEST(SpeedSample, SamplesAtMostEveryFourTenthsOfASecondAndSmooths) {
  const Clock::Instant t0{};
  SpeedSample s{.last = t0};
  EXPECT_EQ(s.add(1000, t0 + 100ms), 0.0);  // too soon: the bytes only add up
  EXPECT_EQ(s.bytes, 1000u);
  EXPECT_DOUBLE_EQ(s.add(1000, t0 + 500ms), 4000.0);  // the first rate is taken as it is
  EXPECT_EQ(s.bytes, 0u);
  // 4000 bytes in the next 0.5 s: a rate of 8000 folded into the old speed.
  EXPECT_DOUBLE_EQ(s.add(4000, t0 + 1000ms), 0.65 * 4000 + 0.35 * 8000);
  // A sample instant behind the last one (the clock went back) counts as no time at all.
  const double before = s.speed;
  EXPECT_EQ(s.add(50, t0), before);
  SpeedSample full{.bytes = UINT64_MAX - 1, .last = t0};
  full.add(10, t0);
  EXPECT_EQ(full.bytes, UINT64_MAX);
}

TEST(SpeedSample, EtaNeedsSomethingLeftAndMoreThanOneBytePerSecond) {
  EXPECT_EQ(eta_seconds(0, 1000), std::nullopt);
  EXPECT_EQ(eta_seconds(10, 1.0), std::nullopt);
  EXPECT_EQ(eta_seconds(10, 0.0), std::nullopt);
  EXPECT_EQ(eta_seconds(1001, 1000), 2u);  // rounded up
}

}  // namespace
}  // namespace zephlane
