#include "engine/stats_loop.h"

#include <condition_variable>
#include <mutex>

#include "engine/transfer_engine.h"
#include "engine/tray_text.h"
#include "platform/keep_awake.h"

namespace zephlane {
namespace {

TransferStats tally(const TransferEngine& engine) {
  TransferStats stats;
  for (const auto& [id, cell] : engine.snapshot()) {
    TransferStatus status;
    TransferDirection direction;
    double speed;
    {
      std::lock_guard lock(cell->mutex);
      status = cell->task.status;
      direction = cell->task.direction;
      speed = cell->task.speed_bps;
    }
    if (is_active(status)) {
      if (direction == TransferDirection::Download) {
        ++stats.active_downloads;
        stats.total_download_bps += speed;
      } else {
        ++stats.active_uploads;
        stats.total_upload_bps += speed;
      }
    } else if (status == TransferStatus::Queued) {
      ++stats.queued_count;
    }
  }
  return stats;
}

// Nothing the page or the tray does may end the loop.
template <typename F>
void ignoring_failure(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

class StatsLoop {
 public:
  explicit StatsLoop(TransferEngine& engine) : engine_(engine) {}

  void pass() {
    TransferStats stats = tally(engine_);
    stats.http3_enabled = engine_.settings().enableHttp3;
    stats.timestamp_ms = engine_now_ms(engine_);
    const Json payload = stats_to_json(stats);
    EventSink& events = *engine_.parts.events;
    ignoring_failure([&] { events.emit(kTransferStatsEvent, payload); });

    const bool busy = stats.busy();
    // A job that began and ended between two passes was never seen running. A job whose task
    // is final but whose end is not counted yet still works, else its count would announce the
    // end a second time in the next pass.
    const auto [live, ended] = engine_.live_jobs_and_ended();
    const bool working = busy || live;
    if (!working && (was_working_ || ended != jobs_ended_)) {
      ignoring_failure([&] { events.emit(kQueueFinishedEvent, payload); });
    }
    was_working_ = working;
    jobs_ended_ = ended;

    std::string text;
    if (busy) {
      // A settings save in progress must not hold the loop up; keep awake meanwhile.
      auto settings = engine_.try_settings();
      keep_awake(settings ? settings->keepAwake : true);
      text = tray_busy_tooltip(stats.total_upload_bps, stats.total_download_bps,
                               stats.active_uploads + stats.active_downloads);
    } else {
      keep_awake(false);
      text = kTrayIdleTooltip;
    }
    if (text == last_tooltip_) return;
    last_tooltip_ = text;
    if (engine_.parts.tray) ignoring_failure([&] { engine_.parts.tray->set_tooltip(text); });
  }

 private:
  void keep_awake(bool on) {
    if (engine_.parts.keep_awake) engine_.parts.keep_awake->set(on);
  }

  TransferEngine& engine_;
  bool was_working_ = false;
  std::uint64_t jobs_ended_ = 0;
  std::string last_tooltip_;
};

}  // namespace

Json stats_to_json(const TransferStats& stats) {
  Json json = Json::object();
  json["totalUploadBps"] = stats.total_upload_bps;
  json["totalDownloadBps"] = stats.total_download_bps;
  json["activeUploads"] = stats.active_uploads;
  json["activeDownloads"] = stats.active_downloads;
  json["queuedCount"] = stats.queued_count;
  json["http3Enabled"] = stats.http3_enabled;
  json["timestampMs"] = stats.timestamp_ms;
  return json;
}

void run_stats_loop(TransferEngine& engine, std::stop_token stop) {
  // Real time, not the engine's clock: a test clock's sleeps return at once and would spin.
  using Steady = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable_any cv;
  StatsLoop loop(engine);
  auto next = Steady::now();
  while (true) {
    {
      std::unique_lock lock(mutex);
      cv.wait_until(lock, stop, next, [] { return false; });
    }
    if (stop.stop_requested()) return;
    loop.pass();
    next += engine.parts.stats_period;
  }
}

}  // namespace zephlane
