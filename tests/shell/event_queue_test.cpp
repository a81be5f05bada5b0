// Back-end events wait for the page to say it is ready, in order, and again after a reload.
#include "shell/event_queue.h"

#include <gtest/gtest.h>

namespace zephlane::shell {
namespace {

TEST(EventQueue, EventsWaitForTheReadyPageInOrderAndAgainAfterAReload) {
  EventQueue queue;
  EXPECT_EQ(queue.push("a"), std::nullopt);
  EXPECT_EQ(queue.push("b"), std::nullopt);
  EXPECT_EQ(queue.mark_ready(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(queue.push("c"), "c");  // a ready page gets events at once

  queue.reset();  // the page reloads: what it had is gone, new events wait for the new page
  EXPECT_EQ(queue.push("d"), std::nullopt);
  EXPECT_EQ(queue.push("e"), std::nullopt);
  queue.reset();  // a second load before the first said ready keeps what waits
  EXPECT_EQ(queue.mark_ready(), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(queue.mark_ready(), std::vector<std::string>{});  // said twice: nothing delivered twice
  EXPECT_EQ(queue.push("f"), "f");
}

TEST(EventQueue, APageThatNeverSaysReadyKeepsOnlyTheNewestEvents) {
  EventQueue queue;
  for (std::size_t i = 0; i < EventQueue::kMaxQueued + 10; ++i) queue.push(std::to_string(i));
  EXPECT_EQ(queue.queued(), EventQueue::kMaxQueued);
  auto delivered = queue.mark_ready();
  EXPECT_EQ(delivered.front(), "10");
  EXPECT_EQ(delivered.back(), std::to_string(EventQueue::kMaxQueued + 9));
}

}  // namespace
}  // namespace zephlane::shell
