// Keep-awake against a recording stand-in for systemd-inhibit, started as our real child.
#include "platform/keep_awake.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/inhibit_stand_in.h"

namespace zephlane {
namespace {

using testing::InhibitStandIn;

// Polls every 5 ms for up to 10 s, then checks once more after the deadline, so a predicate that
// turns true in the last interval is still seen.
bool eventually(const std::function<bool()>& predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return predicate();
}

const std::vector<std::string> kExpectedArgs = {"--what=idle:sleep",
                                                "--who=Zephlane",
                                                "--why=Đang truyền tải tệp",
                                                "tail",
                                                "--pid=" + std::to_string(getpid()),
                                                "-f",
                                                "/dev/null"};

TEST(KeepAwakeTest, HoldsOneInhibitorWhileOnAndKillsItWhenOff) {
  InhibitStandIn inhibitor;
  KeepAwake awake;
  awake.set(true);
  ASSERT_TRUE(awake.child());
  const pid_t pid = *awake.child();
  ASSERT_TRUE(eventually([&] { return inhibitor.starts().size() == 1; }));
  EXPECT_EQ(inhibitor.starts()[0].pid, pid);
  EXPECT_EQ(inhibitor.starts()[0].args, kExpectedArgs);

  // Further set(true) calls with a live child must neither replace it nor record another start.
  for (int pass = 0; pass < 3; ++pass) awake.set(true);
  EXPECT_EQ(awake.child(), pid) << "a live child is kept, not started again";
  EXPECT_TRUE(InhibitStandIn::alive(pid));

  awake.set(false);
  EXPECT_FALSE(awake.child());
  EXPECT_FALSE(InhibitStandIn::alive(pid)) << "killed and reaped";
  awake.set(false);  // off again: nothing to do
  // Still one start: turning it off twice launched nothing.
  EXPECT_EQ(inhibitor.starts().size(), 1u);
}

TEST(KeepAwakeTest, ItsOwnerGoingKillsTheChild) {
  InhibitStandIn inhibitor;
  pid_t pid;
  {
    KeepAwake awake;
    awake.set(true);
    ASSERT_TRUE(awake.child());
    pid = *awake.child();
  }
  // Only the destructor ran between the start and this check.
  EXPECT_FALSE(InhibitStandIn::alive(pid));
}

TEST(KeepAwakeTest, AChildKilledFromOutsideIsStartedAgain) {
  InhibitStandIn inhibitor;
  KeepAwake awake;
  awake.set(true);
  ASSERT_TRUE(awake.child());
  const pid_t first = *awake.child();
  ASSERT_TRUE(eventually([&] { return inhibitor.starts().size() == 1; }));
  ::kill(first, SIGKILL);
  // set(true) runs inside the predicate because the dead child is only noticed on a later pass.
  // The loop ends once a child with a new pid exists.
  ASSERT_TRUE(eventually([&] {
    awake.set(true);
    return awake.child() && *awake.child() != first;
  }));
  ASSERT_TRUE(eventually([&] { return inhibitor.starts().size() == 2; }));
  EXPECT_EQ(inhibitor.starts()[1].args, kExpectedArgs);
}

TEST(KeepAwakeTest, AProgramThatCannotStartLeavesItOffAndIsTriedAgain) {
  InhibitStandIn inhibitor(/*installed=*/false);
  KeepAwake awake;
  awake.set(true);
  EXPECT_FALSE(awake.child());
  inhibitor.install();
  // Once the program exists, the next set(true) of the same busy period starts it.
  awake.set(true);
  EXPECT_TRUE(awake.child());
  awake.set(false);
}

// Where no logind answers the real tool exits with status 1 at once; starting it every pass
// would only repeat its complaint.
TEST(KeepAwakeTest, AToolThatFailsOnItsOwnStaysOffUntilTheNextOn) {
  InhibitStandIn inhibitor;
  inhibitor.install(/*exit_status=*/1);
  KeepAwake awake;
  awake.set(true);
  ASSERT_TRUE(awake.child());
  // Keeps calling set(true) until the child that exited on its own is found gone and dropped.
  ASSERT_TRUE(eventually([&] {
    awake.set(true);
    return !awake.child();
  }));
  for (int pass = 0; pass < 3; ++pass) awake.set(true);
  EXPECT_FALSE(awake.child());
  // Three more set(true) calls started nothing, so the start count stays at one.
  EXPECT_EQ(inhibitor.starts().size(), 1u);

  awake.set(false);
  inhibitor.install();
  awake.set(true);
  EXPECT_TRUE(awake.child()) << "a new busy period tries again";
  awake.set(false);
}

}  // namespace
}  // namespace zephlane
