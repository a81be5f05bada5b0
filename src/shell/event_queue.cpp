/*
 * Buffers event envelopes until the page says ready, then passes them straight through.
 */
#include "shell/event_queue.h"

namespace zephlane::shell {

std::optional<std::string> EventQueue::push(std::string envelope) {
  if (ready_) return envelope;
  // At 4096 queued, the oldest is dropped first, so the count never exceeds the cap.
  if (queued_.size() == kMaxQueued) queued_.pop_front();
  queued_.push_back(std::move(envelope));
  return std::nullopt;
}

std::vector<std::string> EventQueue::mark_ready() {
  ready_ = true;
  std::vector<std::string> out(std::make_move_iterator(queued_.begin()),
                               std::make_move_iterator(queued_.end()));
  queued_.clear();
  return out;
}

}  // namespace zephlane::shell
