#include "engine/throttle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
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

// Real time from here: these show what ends a wait that would otherwise last ~1000 s (10 MiB
// at 0.01 MiB/s), so a fault shows as a hang that the generous time-out catches.
constexpr std::uint64_t kLongWait = 10 << 20;

// Runs acquire(kLongWait) on its own thread once the bucket is drained and it waits.
std::future<bool> waiting_stream(Throttle& t, std::stop_token stop = {}) {
  auto result = std::async(std::launch::async, [&t, stop] { return t.acquire(kLongWait, stop); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (t.tokens() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return result;
}

TEST(ThrottleTest, AStopRequestEndsAWaitAtOnce) {
  Throttle t(0.01, Clock::system());
  std::stop_source stop;
  auto result = waiting_stream(t, stop.get_token());
  stop.request_stop();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(result.get());
}

// Removing the limit lets the waiter through; raising it refills the bucket to the new second's
// worth, which covers what the waiter still lacks.
TEST(ThrottleTest, ANewLimitReachesAStreamThatIsAlreadyWaiting) {
  for (double limit : {0.0, 20.0}) {
    SCOPED_TRACE(limit);
    Throttle t(0.01, Clock::system());
    auto result = waiting_stream(t);
    t.set_limit(limit);
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(result.get());
  }
}

}  // namespace
}  // namespace zephlane
