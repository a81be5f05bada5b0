// EventSink: how the core pushes events ("transfer:update", "zip:progress", ...) to the page.
// The shell implements it over the web view; tests record what was emitted. Emitting never
// fails for the caller: a sink that cannot deliver drops the event.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json_read.h"

namespace zephlane {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

class NullEventSink final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

class RecordingEventSink final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace zephlane
