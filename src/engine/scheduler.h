// The scheduler: the one loop that starts transfers. Each pass finds the queued tasks that have
// no job yet, orders them oldest first, and starts a job for each one whose direction has a free
// permit. It passes again when woken (a task became startable, a job ended, the limits changed)
// or a scheduler period after its last pass, whichever comes first.
#pragma once

#include <stop_token>

namespace zephlane {

class TransferEngine;

// One pass; returns how many jobs it started.
int run_scheduler_pass(TransferEngine& engine);
// Passes until `stop` is requested.
void run_scheduler(TransferEngine& engine, std::stop_token stop);

}  // namespace zephlane
