// Paces tray tooltip changes: at most one per interval (a GTK tooltip that changes faster
// never shows), and the last text offered always lands once its turn comes. The owner
// applies what offer() returns at once and, while pending_due() is set, runs a timer that
// calls take_due().
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zephlane::shell {

class TooltipThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TooltipThrottle(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  // The text to apply now, or nothing when it waits for its turn (replacing any waiting text).
  std::optional<std::string> offer(std::string text, Clock::time_point now);
  // When the waiting text is due, if one waits.
  std::optional<Clock::time_point> pending_due() const;
  // The waiting text, once due.
  std::optional<std::string> take_due(Clock::time_point now);

 private:
  Clock::duration interval_;
  std::optional<Clock::time_point> last_applied_;
  std::optional<std::string> applied_;
  std::optional<std::string> pending_;
};

}  // namespace zephlane::shell
