// AppState: the one state object every command receives, built once at start by
// build_core_state (the steps that need no GUI): data folder and `thumbs`, the database,
// the settings, the HTTP client pool, the token store, the Drive client, the transfer engine and
// the sign-in status's about lookup; the first instance on a data folder also sweeps leftover
// temporary archives, and once the rest is up starts settling, on a thread of its own, the token
// items noted as left in a keyring that did not answer in time (no command waits for that keyring,
// and none is asked to prompt); from then on it catches up whenever the keyring answers again. The
// shell and the tests both build it this way.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "auth/token_store.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/event_sink.h"
#include "drive/about_lookup.h"
#include "drive/drive_client.h"
#include "engine/transfer_engine.h"
#include "http/client_pool.h"
#include "local/zip_job_registry.h"
#include "platform/data_dir_lock.h"
#include "platform/keep_awake.h"
#include "platform/secret_store.h"
#include "platform/url_opener.h"

namespace zephlane {

struct AppState {
  std::shared_ptr<auth::TokenStore> token_store;
  std::shared_ptr<drive::DriveClient> drive;
  std::filesystem::path data_dir;
  std::filesystem::path thumbs_dir;
  std::shared_ptr<TransferEngine> engine;
  std::shared_ptr<EventSink> events;                // the page's side of every back-end event
  std::shared_ptr<platform::UrlOpener> url_opener;  // the browser the sign-in opens
  GoogleEndpoints endpoints;                        // the sign-in's authorization address
  std::shared_ptr<ZipJobRegistry> zip_jobs = std::make_shared<ZipJobRegistry>();
  // Held for the process's life by the first instance on this data folder; none in a second.
  std::shared_ptr<platform::DataDirLock> data_dir_lock;
  // The start's settling of the token items left behind (the first instance only): stopped, its
  // wait for the keyring ended, and joined when the state goes.
  std::jthread left_behind_removal;
  // The sign-in status's about request (last: its thread stops before the rest goes).
  std::shared_ptr<drive::AboutLookup> about_lookup;
};

struct CoreOptions {
  std::filesystem::path data_dir;
  std::shared_ptr<Clock> clock = Clock::system();
  http::PoolTimeouts timeouts;
  std::shared_ptr<EventSink> events = std::make_shared<NullEventSink>();
  GoogleEndpoints endpoints = GoogleEndpoints::from_env();
  // Null: the desktop's Secret Service (files when none answers).
  std::shared_ptr<platform::SecretStore> secrets;
  // Null: GIO's default handler.
  std::shared_ptr<platform::UrlOpener> url_opener;
  // The tray whose tooltip shows the live speeds; null: none.
  std::shared_ptr<TrayPort> tray;
  // Looked up on PATH while transfers are pending; empty: keep-awake off.
  std::string keep_awake_program = kKeepAwakeProgram;
  // How long a sign-in status waits for Google, and how the about request goes on after.
  drive::AboutLookupOptions about_lookup;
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
