// Holds back-end events until the page can take them. The page announces itself with
// "shell:page_ready" once it has mounted; events before that wait here in order and are
// handed over then. A new page load (a reload) starts waiting again. Main thread only.
//
//   if (auto now = queue.push(envelope)) run(*now);   // delivered at once when ready
//   for (auto& e : queue.mark_ready()) run(e);
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zephlane::shell {

class EventQueue {
 public:
  // A page that never says ready must not grow the queue without end: past this the oldest go.
  static constexpr std::size_t kMaxQueued = 4096;

  // The envelope to deliver now, or nothing when it was queued.
  std::optional<std::string> push(std::string envelope);
  // The queued envelopes, oldest first; from now on events are delivered at once.
  std::vector<std::string> mark_ready();
  // A new page is loading: queue until it says ready.
  void reset() { ready_ = false; }

  bool ready() const { return ready_; }
  std::size_t queued() const { return queued_.size(); }

 private:
  bool ready_ = false;
  std::deque<std::string> queued_;
};

}  // namespace zephlane::shell
