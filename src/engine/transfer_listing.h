// The transfer list the page shows: every task the engine knows, newest first, as a JSON array
// of task records (the same objects as the "transfer:update" payloads, chunk lists included).
// `list_transfers` answers the whole list; the enqueue commands answer the tasks they created
// with `serialize_task_list`.
//
//   Json answer = list_transfers(engine);                 // "[]" when there are none
//   Json created = serialize_task_list(std::move(tasks));  // in the list's own order
#pragma once

#include <vector>

#include "core/json_read.h"
#include "engine/transfer_task.h"

namespace zephlane {

class TransferEngine;

// Stable: tasks created in the same millisecond keep their order.
void sort_tasks_newest_first(std::vector<TransferTask>& tasks);

Json serialize_task_list(std::vector<TransferTask> tasks);

// Each task is copied as it is when its mutex is taken, one at a time, so the list is not one
// snapshot; a task removed meanwhile is left out.
Json list_transfers(const TransferEngine& engine);

}  // namespace zephlane
