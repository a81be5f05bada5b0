// The page's zip-and-upload commands: compress_and_enqueue_upload answers a job id at once
// and the job reports by "zip:progress"; cancel_zip_job always answers null.
//
//   CommandTable table;
//   register_zip_commands(table);
#pragma once

namespace zephlane {

class CommandTable;

void register_zip_commands(CommandTable& table);

}  // namespace zephlane
