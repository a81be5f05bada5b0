#include "app/app_state.h"

#include "core/logging.h"
#include "core/settings.h"
#include "local/temp_archive_sweep.h"
#include "workers/drive_workers.h"

namespace zephlane {
namespace {

// Job folders changed after this belong to a job of this process.
const std::chrono::system_clock::time_point kProcessStart = std::chrono::system_clock::now();

void create_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw SetupError(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

}  // namespace

std::shared_ptr<AppState> build_core_state(const CoreOptions& options) {
  auto state = std::make_shared<AppState>();
  state->data_dir = options.data_dir;
  state->events = options.events;
  state->url_opener = options.url_opener ? options.url_opener : platform::gio_url_opener();
  state->endpoints = options.endpoints;
  create_folder(state->data_dir);
  state->thumbs_dir = state->data_dir / "thumbs";
  create_folder(state->thumbs_dir);

  auto db = Database::open(state->data_dir / kDatabaseFileName);
  AppSettings settings = load_settings(*db);

  http::HttpClientPool pool;
  try {
    pool = http::build_client_pool(options.timeouts);
  } catch (const http::HttpBuildError& e) {
    throw SetupError(e.what());
  }

  auto secrets = options.secrets ? options.secrets : platform::open_secret_store();
  state->token_store = std::make_shared<auth::TokenStore>(db, state->data_dir, pool.primary_client(), secrets,
                                                          options.clock, options.endpoints.oauth_token_url);
  state->drive = std::make_shared<drive::DriveClient>(pool, state->token_store, options.endpoints,
                                                      drive::DriveClientOptions{.clock = options.clock});
  EngineParts parts{.drive = std::make_shared<drive::DriveClient>(*state->drive),
                    .events = options.events,
                    .workers = std::make_shared<DriveTransferWorkers>(options.data_dir / kTempArchivesDir),
                    .tray = options.tray};
  if (!options.keep_awake_program.empty()) {
    parts.keep_awake = std::make_shared<KeepAwake>(options.keep_awake_program);
  }
  state->engine = recover_transfers(db, pool, settings, options.clock, std::move(parts));
  // Before any command runs, and never while another instance may still be building an archive.
  state->data_dir_lock = platform::DataDirLock::try_acquire(state->data_dir);
  if (state->data_dir_lock) sweep_temp_archives(state->data_dir / kTempArchivesDir, *db, kProcessStart);
  state->engine->start_loops();
  state->about_lookup =
      std::make_shared<drive::AboutLookup>(state->drive, options.events, options.about_lookup);
  if (state->data_dir_lock) {
    // Once a keyring that went without answering answers again, what it missed is caught up on, and
    // a sign-in it held reaches the page as soon as it is read.
    state->token_store->catch_up_when_answering_again(
        [events = options.events] { events->emit(drive::kAuthStatusChangedEvent, nullptr); });
    // Token items left behind by an earlier run: a keyring that never answers must not hold up the
    // start, nor may a locked one prompt for them.
    state->left_behind_removal = std::jthread([store = state->token_store](std::stop_token stop) {
      try {
        store->settle_items_left_behind(stop);
      } catch (const std::exception& e) {
        log::error("zephlane_lib::app", "settling the token items left behind failed", {{"error", e.what()}});
      }
    });
  }
  return state;
}

}  // namespace zephlane
