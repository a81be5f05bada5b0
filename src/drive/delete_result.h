// DeleteFilesResult: the per-item report of the commands that take items away (trash or
// delete, remove from shared): the ids that succeeded and one "<id>: <error>" text per id that
// failed, both in the order the items finished. Only ever written, for the page.
#pragma once

#include <string>
#include <vector>

#include "core/json_read.h"
#include "drive/item_pipeline.h"

namespace zephlane::drive {

struct DeleteFilesResult {
  std::vector<std::string> deleted_ids;
  std::vector<std::string> failed;
};

// Sorts the pipeline's outcomes (each success carrying its id) into the report.
DeleteFilesResult delete_result_from(std::vector<ItemOutcome<std::string>> outcomes);

// {"deletedIds":[...],"failed":[...]}
Json delete_result_to_json(const DeleteFilesResult& result);
std::string serialize_delete_result(const DeleteFilesResult& result);

}  // namespace zephlane::drive
