// A core AppState over a real SQLite file in a temp folder, with a manual clock and a pool
// that carries only its shared flags (no network), plus a way to call commands through the
// real dispatcher and wait for their answers.
//
// CoreFixture(WithFakeGoogle{}) also starts a fake Google and builds the real token store and
// Drive client against it over HTTPS (test CA), with the Secret Service unreachable so tokens
// go to the fallback files, and the real transfer workers (its scheduler loop is not started:
// tests run passes themselves).
#pragma once

#include <chrono>
#include <future>
#include <memory>

#include "commands/dispatcher.h"
#include "fakes/fake_google.h"
#include "http/http_test_support.h"
#include "platform/secret_store.h"
#include "support/manual_clock.h"
#include "support/offline_pool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "workers/drive_workers.h"

namespace zephlane::testing {

// Every back-off wait is 7 ms over its base (257 % 250).
inline constexpr std::uint64_t kCoreFixtureJitter = 257;

inline http::HttpClientPool fake_google_pool() {
  const auto roots = http::testing::test_ca_roots();
  http::HttpClientPool pool = offline_pool();
  pool.h2 = {http::HttpClient::build(http::h2_client_settings(roots))};
  pool.h3 = pool.h2;
  pool.meta = http::HttpClient::build(http::meta_client_settings(roots));
  return pool;
}

// Sends one command through the real dispatcher and waits for its answer.
inline CommandReply call_command(Dispatcher& dispatcher, const std::string& name, Json args,
                                 std::chrono::seconds wait = std::chrono::seconds(30)) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  dispatcher.dispatch(
      {name, std::move(args), [promise](CommandReply r) { promise->set_value(std::move(r)); }});
  if (future.wait_for(wait) != std::future_status::ready) {
    return {false, Json("test: no answer within " + std::to_string(wait.count()) + " s")};
  }
  return future.get();
}

// A status's about request, as the tests wait for it: a status gets its answer unless the
// test holds it past this wait, and the lookup tries again only when a status asks.
inline constexpr drive::AboutLookupOptions kTestAboutLookup{.status_wait = std::chrono::seconds(20),
                                                            .run_limit = std::chrono::seconds(25),
                                                            .retry_pause = std::chrono::hours(1)};

struct WithFakeGoogle {
  fakes::FakeGoogleOptions fake_options{};
  drive::AboutLookupOptions about_lookup = kTestAboutLookup;
};

class CoreFixture {
 public:
  explicit CoreFixture(const AppSettings& settings = default_settings()) { build(settings, offline_pool()); }

  explicit CoreFixture(WithFakeGoogle with, const AppSettings& settings = default_settings()) {
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    fake = std::make_unique<fakes::FakeGoogle>(with.fake_options);
    const http::HttpClientPool pool = fake_google_pool();
    build(settings, pool);
    const GoogleEndpoints endpoints{fake->auth_url(), fake->token_url(), fake->drive_api_url(),
                                    fake->upload_api_url()};
    state->token_store = std::make_shared<auth::TokenStore>(
        db, dir.path(), pool.primary_client(), platform::open_secret_store(), clock, fake->token_url());
    state->drive = std::make_shared<drive::DriveClient>(
        pool, state->token_store, endpoints,
        drive::DriveClientOptions{clock, [] { return kCoreFixtureJitter; }});
    state->engine = std::make_shared<TransferEngine>(
        db, pool, settings, clock,
        EngineParts{.drive = std::make_shared<drive::DriveClient>(*state->drive),
                    .events = events,
                    .workers = std::make_shared<DriveTransferWorkers>(dir.path() / kTempArchivesDir)});
    state->about_lookup = std::make_shared<drive::AboutLookup>(state->drive, events, with.about_lookup);
  }

  CommandReply call(const std::string& name, Json args = Json::object()) {
    return call_command(*dispatcher, name, std::move(args));
  }

  ScopedEnv env;
  std::unique_ptr<fakes::FakeGoogle> fake;  // only WithFakeGoogle
  TempDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<Database> db;
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;

 private:
  void build(const AppSettings& settings, const http::HttpClientPool& pool) {
    state = std::make_shared<AppState>();
    state->data_dir = dir.path();
    state->thumbs_dir = dir.path() / "thumbs";
    state->events = events;
    db = Database::open(dir.path() / kDatabaseFileName);
    state->engine =
        std::make_shared<TransferEngine>(db, pool, settings, clock, EngineParts{.events = events});
    dispatcher = std::make_unique<Dispatcher>(state, core_commands());
  }
};

}  // namespace zephlane::testing
