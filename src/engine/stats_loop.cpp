#include "engine/stats_loop.h"

#include "engine/transfer_engine.h"

namespace zephlane {

// Placeholder until the statistics are built: waits for the stop.
void run_stats_loop(TransferEngine& engine, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait(lock, stop, [] { return false; });
}

}  // namespace zephlane
