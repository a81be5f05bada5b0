#include "engine/throttle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "support/manual_clock.h"

namespace zephlane {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

TEST(ThrottleTest, RateFollowsTheLimitInMebibytes) {
  const std::pair<double, double> cases[] = {{0, 0},         {-1, 0},    {1.5, 1572864},
                                             {2.5, 2621440}, {1e303, 0}, {std::nan(""), 0}};
  for (auto [limit, rate] : cases) EXPECT_EQ(throttle_rate_for_limit(limit), rate) << limit;
}

TEST(ThrottleTest, UnlimitedAndZeroBytesNeverWait) {
  auto clock = std::make_shared<ManualClock>();
  Throttle open(0, clock);
  EXPECT_TRUE(open.acquire(1ull << 40));
  Throttle limited(1, clock);
  double before = limited.tokens();
  EXPECT_TRUE(limited.acquire(0));
  EXPECT_EQ(limited.tokens(), before);
  EXPECT_TRUE(clock->sleeps().empty());
}

TEST(ThrottleTest, OneSecondPassesAtOnceThenLargeRequestsDrainInBoundedTries) {
  auto clock = std::make_shared<ManualClock>();
  Throttle t(1, clock);
  auto start = clock->now();
  EXPECT_TRUE(t.acquire(1 << 20));  // a full bucket at start
  EXPECT_EQ(clock->now(), start);

  EXPECT_TRUE(t.acquire(4 << 20));  // 4 MiB on an empty bucket at 1 MiB/s
  double waited = std::chrono::duration<double>(clock->now() - start).count();
  EXPECT_NEAR(waited, 4.0, 0.01);
  for (auto s : clock->sleeps()) {
    EXPECT_LE(s, 250ms);
    EXPECT_GE(s, 5ms);
  }
  EXPECT_NEAR(t.tokens(), 0, 1024);
}

TEST(ThrottleTest, CapacityAfterIdleIsOneSecondOr64KiB) {
  auto clock = std::make_shared<ManualClock>();
  Throttle slow(0.01, clock);  // 10,485.76 B/s
  clock->advance(1h);
  EXPECT_TRUE(slow.acquire(65536));
  EXPECT_TRUE(clock->sleeps().empty()) << "a full 64 KiB bucket passes without waiting";
  EXPECT_TRUE(slow.acquire(1));
  EXPECT_FALSE(clock->sleeps().empty());
}

TEST(ThrottleTest, SettingTheLimitRefillsAndLiftsWaiters) {
  auto clock = std::make_shared<ManualClock>();
  Throttle t(1, clock);
  t.acquire(1 << 20);
  t.set_limit(4);
  EXPECT_EQ(t.tokens(), 4.0 * 1048576);
  auto before = clock->now();
  EXPECT_TRUE(t.acquire(4 << 20));
  EXPECT_EQ(clock->now(), before);
  t.set_limit(0);
  EXPECT_TRUE(t.acquire(1ull << 40));
}

// Real time here: a stop request must end a wait at once, not when the wait's own sleep ends.
TEST(ThrottleTest, StopEndsAWaitAtOnce) {
  Throttle t(0.01, Clock::system());
  t.acquire(65536);
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.acquire(10 << 20, stop.get_token()));  // would take ~1000 s
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace zephlane
