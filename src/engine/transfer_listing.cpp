/*
 * Builds the page's transfer list. It copies the map's entries, then copies each task not marked
 * removed under its own mutex, sorts the copies newest first and serializes them as one record per
 * task.
 */
#include "engine/transfer_listing.h"

#include <algorithm>
#include <mutex>

#include "engine/transfer_engine.h"

namespace zephlane {

void sort_tasks_newest_first(std::vector<TransferTask>& tasks) {
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const TransferTask& a, const TransferTask& b) { return a.created_at > b.created_at; });
}

Json serialize_task_list(std::vector<TransferTask> tasks) {
  Json list = Json::array();
  for (const auto& task : tasks) list.push_back(task_to_json(task));
  return list;
}

Json list_transfers(const TransferEngine& engine) {
  // The map lock is held only for the pointer copies, never while a task's mutex is awaited.
  std::vector<TaskEntry> entries = engine.snapshot();
  std::vector<TransferTask> tasks;
  tasks.reserve(entries.size());
  for (auto& [id, cell] : entries) {
    std::lock_guard task_lock(cell->mutex);
    if (!cell->removed) tasks.push_back(cell->task);
  }
  entries.clear();
  // Lists of zero or one task are already in order.
  if (tasks.size() >= 2) sort_tasks_newest_first(tasks);
  return serialize_task_list(std::move(tasks));
}

}  // namespace zephlane
