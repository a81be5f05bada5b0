// TransferEngine: the one object that holds the transfer state of the running app: the
// settings in force, the shared bandwidth throttle, the two replaceable concurrency limits,
// the scheduler's wake signal, the database handle and the engine's copy of the HTTP
// client pool (through which a settings save re-arms HTTP/3). Shared by AppState.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "app/clock.h"
#include "app/database.h"
#include "app/settings.h"
#include "engine/semaphore.h"
#include "engine/throttle.h"
#include "engine/wake_signal.h"
#include "http/client_pool.h"

namespace zephlane {

class TransferEngine {
 public:
  TransferEngine(std::shared_ptr<Database> db, http::HttpClientPool pool, const AppSettings& settings,
                 std::shared_ptr<Clock> clock);

  AppSettings settings() const;
  // Without waiting: none while a writer holds the settings (the window-close hook must not block).
  std::optional<AppSettings> try_settings() const;
  void replace_settings(const AppSettings& settings);

  const std::shared_ptr<Database> db;
  const http::HttpClientPool pool;
  const std::shared_ptr<Clock> clock;
  Throttle throttle;
  LimitSlot upload_limit;
  LimitSlot download_limit;
  WakeSignal wake;
  // Settings saves run one at a time, so the stored row and what is in force never disagree.
  std::mutex settings_save_mutex;

 private:
  mutable std::shared_mutex settings_mutex_;
  AppSettings settings_;
};

}  // namespace zephlane
