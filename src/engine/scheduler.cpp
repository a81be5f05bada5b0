#include "engine/scheduler.h"

#include <algorithm>

#include "engine/job_runner.h"
#include "engine/transfer_engine.h"

namespace zephlane {
namespace {

struct Candidate {
  std::string id;
  std::int64_t created_at;
  TransferDirection direction;
  std::shared_ptr<SharedTask> task;
};

}  // namespace

int run_scheduler_pass(TransferEngine& engine) {
  // Held for the whole pass, for the jobs it starts.
  auto self = engine.weak_from_this().lock();
  if (!self) return 0;  // the engine is going
  const std::vector<TaskEntry> entries = engine.snapshot();
  std::vector<Candidate> candidates;
  {
    std::lock_guard spawned_lock(engine.spawned_mutex);
    for (const auto& [id, cell] : entries) {
      if (engine.spawned.contains(id)) continue;
      std::lock_guard task_lock(cell->mutex);
      if (cell->task.status == TransferStatus::Queued) {
        candidates.push_back({id, cell->task.created_at, cell->task.direction, cell});
      }
    }
  }
  if (candidates.size() >= 2) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.created_at < b.created_at; });
  }
  const auto uploads = engine.upload_limit.current();
  const auto downloads = engine.download_limit.current();
  int started = 0;
  // A direction found without a permit stays without one for the rest of the pass: a job that
  // ends mid-pass gives its permit back after its wake, and a younger candidate must not take it
  // ahead of the older one just skipped. The next pass starts the older one.
  bool upload_full = false;
  bool download_full = false;
  for (auto& c : candidates) {
    const bool upload = c.direction == TransferDirection::Upload;
    bool& full = upload ? upload_full : download_full;
    if (full) continue;
    auto permit = Semaphore::try_acquire(upload ? uploads : downloads);
    if (!permit) {
      full = true;
      continue;
    }
    {
      std::lock_guard spawned_lock(engine.spawned_mutex);
      if (!engine.spawned.insert(c.id).second) continue;  // the permit goes back as it is dropped
    }
    spawn_job(self, c.id, std::move(*permit), c.task, c.direction);
    ++started;
  }
  return started;
}

void run_scheduler(TransferEngine& engine, std::stop_token stop) {
  while (!stop.stop_requested()) {
    run_scheduler_pass(engine);
    // The pass may have ended the engine on this thread (see ~TransferEngine): nothing of it is
    // left to touch then.
    if (stop.stop_requested()) return;
    engine.wake.wait_for(engine.parts.scheduler_period, stop);
  }
}

}  // namespace zephlane
