// AppState: the one state object every command receives, built once at start by
// build_core_state (the steps that need no GUI): data folder and `thumbs`, the database,
// the settings, the HTTP client pool and the transfer engine. The shell and the tests
// both build it this way.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/clock.h"
#include "app/event_sink.h"
#include "engine/transfer_engine.h"
#include "http/client_pool.h"

namespace zephlane {

struct AppState {
  std::filesystem::path data_dir;
  std::filesystem::path thumbs_dir;
  std::shared_ptr<TransferEngine> engine;
  std::shared_ptr<EventSink> events;  // the page's side of every back-end event
};

struct CoreOptions {
  std::filesystem::path data_dir;
  std::shared_ptr<Clock> clock = Clock::system();
  http::PoolTimeouts timeouts;
  std::shared_ptr<EventSink> events = std::make_shared<NullEventSink>();
};

// A start-up step failed; what() is the text shown after "Failed to setup app: ".
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kDatabaseFileName = "zephlane.sqlite3";

// Throws SetupError (folders, HTTP clients) or AppError (database, settings).
std::shared_ptr<AppState> build_core_state(const CoreOptions& options);

}  // namespace zephlane
