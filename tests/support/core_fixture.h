// A core AppState over a real SQLite file in a temp folder, with a manual clock and a pool
// that carries only its shared flags (no network), plus a way to call commands through the
// real dispatcher and wait for their answers.
#pragma once

#include <chrono>
#include <future>
#include <memory>

#include "app/dispatcher.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace zephlane::testing {

inline http::HttpClientPool offline_pool() {
  http::HttpClientPool pool;
  pool.next = std::make_shared<std::atomic<std::uint64_t>>(0);
  pool.http3_usable = std::make_shared<std::atomic<bool>>(true);
  return pool;
}

class CoreFixture {
 public:
  explicit CoreFixture(const AppSettings& settings = default_settings()) {
    state = std::make_shared<AppState>();
    state->data_dir = dir.path();
    state->thumbs_dir = dir.path() / "thumbs";
    state->events = events;
    db = Database::open(dir.path() / kDatabaseFileName);
    state->engine = std::make_shared<TransferEngine>(db, offline_pool(), settings, clock);
    dispatcher = std::make_unique<Dispatcher>(state, core_commands());
  }

  CommandReply call(const std::string& name, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    dispatcher->dispatch(
        {name, std::move(args), [promise](CommandReply r) { promise->set_value(std::move(r)); }});
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return {false, Json("test: no answer within 30 s")};
    }
    return future.get();
  }

  TempDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<Database> db;
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace zephlane::testing
