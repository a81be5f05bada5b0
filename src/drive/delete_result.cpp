/*
 * Sorts pipeline outcomes into succeeded ids and failure texts, keeping the order they arrive in,
 * and writes that report as JSON for the page.
 */
#include "drive/delete_result.h"

namespace zephlane::drive {

DeleteFilesResult delete_result_from(std::vector<ItemOutcome<std::string>> outcomes) {
  DeleteFilesResult result;
  for (auto& outcome : outcomes) {
    // An outcome with a value is a success. Any other outcome contributes its failure text.
    if (outcome.value) {
      result.deleted_ids.push_back(std::move(*outcome.value));
    } else {
      result.failed.push_back(std::move(outcome.failure));
    }
  }
  return result;
}

Json delete_result_to_json(const DeleteFilesResult& result) {
  return Json{{"deletedIds", result.deleted_ids}, {"failed", result.failed}};
}

std::string serialize_delete_result(const DeleteFilesResult& result) {
  return delete_result_to_json(result).dump();
}

}  // namespace zephlane::drive
