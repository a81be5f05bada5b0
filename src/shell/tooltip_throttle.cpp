/*
 * Holds at most one waiting tooltip and the time the last one was applied. offer() applies a text
 * at once only when nothing waits and the interval has passed since the last apply. Otherwise the
 * text replaces the waiting one, and take_due() releases it at last apply plus interval.
 */
#include "shell/tooltip_throttle.h"

namespace zephlane::shell {

std::optional<std::string> TooltipThrottle::offer(std::string text, Clock::time_point now) {
  if (!pending_ && applied_ == text) return std::nullopt;
  if (!pending_ && (!last_applied_ || now - *last_applied_ >= interval_)) {
    last_applied_ = now;
    applied_ = text;
    return text;
  }
  pending_ = std::move(text);
  return std::nullopt;
}

std::optional<TooltipThrottle::Clock::time_point> TooltipThrottle::pending_due() const {
  if (!pending_) return std::nullopt;
  // last_applied_ is always set here: offer() only stores a waiting text after some text was
  // applied.
  return *last_applied_ + interval_;
}

std::optional<std::string> TooltipThrottle::take_due(Clock::time_point now) {
  auto due = pending_due();
  if (!due || now < *due) return std::nullopt;
  std::string text = std::move(*pending_);
  pending_.reset();
  last_applied_ = now;
  // A due text equal to the one shown is dropped, yet the interval still restarts from now.
  if (applied_ == text) return std::nullopt;
  applied_ = text;
  return text;
}

}  // namespace zephlane::shell
