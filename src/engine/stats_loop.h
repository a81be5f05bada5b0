// The statistics loop: every stats period it sums the speeds of the active tasks, emits
// "transfer:stats", emits "transfer:queue_finished" when the engine goes from busy to idle,
// switches keep-awake and updates the tray tooltip.
#pragma once

#include <stop_token>

namespace zephlane {

class TransferEngine;

void run_stats_loop(TransferEngine& engine, std::stop_token stop);

}  // namespace zephlane
