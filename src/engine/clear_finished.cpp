#include "engine/clear_finished.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/bulk_control.h"
#include "engine/transfer_engine.h"

namespace zephlane {

void clear_finished(TransferEngine& engine) {
  run_background([&] {
    engine.db->with_lock([](sqlite3* conn) {
      Statement remove(conn, "DELETE FROM transfers WHERE status IN ('completed', 'cancelled', 'skipped')");
      remove.run();
    });
  });
  // The statuses are read again here: a task that finished after the DELETE leaves the map but
  // keeps its row, and returns at the next start.
  std::unique_lock map_lock(engine.tasks_mutex());
  auto& tasks = engine.tasks_unlocked();
  std::vector<std::string> finished;
  for (const auto& [id, cell] : tasks) {
    std::lock_guard task_lock(cell->mutex);
    if (!is_finished(cell->task.status)) continue;
    cell->removed = true;  // a job still finishing it must not write its row back
    finished.push_back(id);
  }
  for (const auto& id : finished) tasks.erase(id);
}

}  // namespace zephlane
