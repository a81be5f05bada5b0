// The statistics loop: one background thread for the engine's whole life. Every stats period
// (300 ms) it totals the speeds and counts of all transfers and sends them to the page as
// "transfer:stats"; when the last pending transfer has ended (completed, paused, cancelled or
// failed) it sends "transfer:queue_finished" once; while transfers are pending it keeps the
// machine awake (when the keepAwake setting allows) and shows the live speeds in the tray
// tooltip, which goes back to the idle text when all is done.
#pragma once

#include <cstdint>
#include <stop_token>

#include "core/json_read.h"

namespace zephlane {

class TransferEngine;

inline constexpr const char* kTransferStatsEvent = "transfer:stats";
inline constexpr const char* kQueueFinishedEvent = "transfer:queue_finished";

// The payload of both events. Hashing and running tasks are active; queued ones only counted.
struct TransferStats {
  double total_upload_bps = 0;
  double total_download_bps = 0;
  std::uint64_t active_uploads = 0;
  std::uint64_t active_downloads = 0;
  std::uint64_t queued_count = 0;
  bool http3_enabled = false;
  std::int64_t timestamp_ms = 0;

  bool busy() const { return active_uploads + active_downloads + queued_count > 0; }
};

Json stats_to_json(const TransferStats& stats);

// Passes at start, then on the fixed schedule start + k × stats period (a late pass is followed
// by the ones it delayed at once), until `stop` is requested.
void run_stats_loop(TransferEngine& engine, std::stop_token stop);

}  // namespace zephlane
