// The accounts' tests of a whole core: the core as the app builds it (build_core_state, the real
// Secret Service client of the bus the test runs on, the dispatcher in front), signed in through a
// stand-in browser against the fake Google, over one data folder that a restart reuses. Also the
// keyring's own view of what it holds, for the cases that run against a real one.
#pragma once

#include <libsecret/secret.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "auth/auth_commands_support.h"
#include "auth/stand_in_browser.h"
#include "commands/dispatcher.h"
#include "drive/about.h"
#include "fakes/fake_google.h"
#include "support/core_fixture.h"
#include "support/manual_clock.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane::auth::testing {

inline constexpr const char* kFlowClientId = "777-flow.apps.example.com";

// One run of the app's core over a data folder: what build_core_state builds, with the
// dispatcher the shell puts in front of it.
struct RunningCore {
  RunningCore(const std::filesystem::path& data_dir, const fakes::FakeGoogle& fake,
              std::shared_ptr<Clock> clock, std::shared_ptr<platform::UrlOpener> browser,
              drive::AboutLookupOptions about_lookup, std::shared_ptr<EventSink> events) {
    CoreOptions options;
    options.data_dir = data_dir;
    options.clock = std::move(clock);
    options.events = std::move(events);
    options.endpoints = {fake.auth_url(), fake.token_url(), fake.drive_api_url(), fake.upload_api_url()};
    options.url_opener = std::move(browser);
    options.about_lookup = about_lookup;
    state = build_core_state(options);
    dispatcher = std::make_unique<Dispatcher>(state, core_commands());
  }
  // Gone as a process that quits: a command's thread lets go of the state just after it answers,
  // and the next run must find the data folder's lock free.
  ~RunningCore() {
    std::weak_ptr<AppState> gone = state;
    dispatcher.reset();
    state.reset();
    for (int i = 0; i < 500 && !gone.expired(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RunningCore(const RunningCore&) = delete;
  RunningCore& operator=(const RunningCore&) = delete;

  // The command's value; fails the test on an error answer.
  Json call(const std::string& name, Json args = Json::object()) {
    const CommandReply reply = zephlane::testing::call_command(*dispatcher, name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }
  // The command's whole answer, an error one included.
  CommandReply reply(const std::string& name, Json args = Json::object(),
                     std::chrono::seconds wait = std::chrono::seconds(30)) {
    return zephlane::testing::call_command(*dispatcher, name, std::move(args), wait);
  }

  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

// A data folder, the fake Google with a custom OAuth client and a browser that consents: what a
// user's machine holds across the runs of one test.
struct AccountsWorld {
  AccountsWorld() {
    // The app's own client pool trusts the fake's CA the way a user's would: through SSL_CERT_FILE.
    env.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
    fake.set_oauth_client_id(kFlowClientId);
  }

  std::unique_ptr<RunningCore> start(
      drive::AboutLookupOptions about_lookup = zephlane::testing::kTestAboutLookup) {
    return std::make_unique<RunningCore>(data_dir(), fake, clock, browser, about_lookup, events);
  }
  // The first start: the OAuth client saved, as the set-up dialog does.
  std::unique_ptr<RunningCore> start_configured() {
    auto core = start();
    core->call("save_oauth_config", {{"clientId", kFlowClientId}, {"clientSecret", "flow-secret"}});
    return core;
  }
  // A sign-in through the browser; the status names the account.
  void sign_in(RunningCore& core, const std::string& email, const std::string& name) {
    fake.push_sign_in({.about = drive_about(email, name)});
    EXPECT_EQ(core.call("start_oauth_login")["userEmail"], email);
  }
  std::filesystem::path data_dir() const { return dir.path() / "data"; }
  std::filesystem::path account_file(const std::string& email) const {
    return fallback_token_path(data_dir() / kLegacyFallbackFileName, email);
  }
  // The list of token items left behind, as stored.
  std::optional<std::string> items_left_behind() const {
    return kv_peek(data_dir() / kDatabaseFileName, kItemsLeftBehindKey);
  }

  zephlane::testing::ScopedEnv env;
  zephlane::testing::TempDir dir;
  fakes::FakeGoogle fake;
  std::shared_ptr<zephlane::testing::ManualClock> clock = std::make_shared<zephlane::testing::ManualClock>();
  std::shared_ptr<StandInBrowser> browser = std::make_shared<StandInBrowser>();
  // What every run told the page.
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
};

inline std::vector<std::string> emails_of(const Json& status) {
  std::vector<std::string> out;
  for (const auto& a : status["accounts"]) out.push_back(a["email"].get<std::string>());
  return out;
}

// How many items the keyring holds for `account`, locked ones included.
inline std::size_t keyring_items(const std::string& account) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(platform::kSecretService));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  GList* items =
      secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  g_hash_table_unref(attributes);
  const std::size_t count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  return count;
}

// Locks every collection of the keyring, or unlocks them through the prompt the keyring shows for
// that (only a prompt unlocks it again).
inline void set_keyring_locked(bool locked) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  GList* collections = secret_service_get_collections(service);
  const int changed = locked ? secret_service_lock_sync(service, collections, nullptr, nullptr, &error)
                             : secret_service_unlock_sync(service, collections, nullptr, nullptr, &error);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);
  ASSERT_GT(changed, 0) << (error ? error->message : "no collection changed");
}

inline void lock_keyring() {
  set_keyring_locked(true);
}
inline void unlock_keyring() {
  set_keyring_locked(false);
}

}  // namespace zephlane::auth::testing
