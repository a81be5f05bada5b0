// The page's folder sync command: sync_local_folder_to_drive takes {"localDir": string,
// "driveParentId": string}, both required and used exactly as sent, and answers
// {"queuedCount", "skippedCount"} once every upload is queued (the uploads run afterwards).
//
//   CommandTable table;
//   register_sync_commands(table);
#pragma once

namespace zephlane {

class CommandTable;

// sync_local_folder_to_drive.
void register_sync_commands(CommandTable& table);

}  // namespace zephlane
