#include "engine/transfer_engine.h"

namespace zephlane {

TransferEngine::TransferEngine(std::shared_ptr<Database> db_handle, http::HttpClientPool client_pool,
                               const AppSettings& settings, std::shared_ptr<Clock> engine_clock)
    : db(std::move(db_handle)),
      pool(std::move(client_pool)),
      clock(std::move(engine_clock)),
      throttle(settings.speedLimitMbps, clock),
      upload_limit(settings.maxConcurrentUploads),
      download_limit(settings.maxConcurrentDownloads),
      settings_(settings) {}

AppSettings TransferEngine::settings() const {
  std::shared_lock lock(settings_mutex_);
  return settings_;
}

std::optional<AppSettings> TransferEngine::try_settings() const {
  std::shared_lock lock(settings_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return settings_;
}

void TransferEngine::replace_settings(const AppSettings& settings) {
  std::unique_lock lock(settings_mutex_);
  settings_ = settings;
}

}  // namespace zephlane
