/*
 * Registers one command that reads both required arguments and hands them, with the transfer
 * engine, to the folder sync, answering its result as JSON.
 */
#include "commands/sync_commands.h"

#include "commands/command_table.h"
#include "local/folder_sync.h"

namespace zephlane {

void register_sync_commands(CommandTable& table) {
  table.add("sync_local_folder_to_drive", [](const CommandArgs& args, AppState& state) {
    const std::string local_dir = args.text("localDir");
    const std::string drive_parent_id = args.text("driveParentId");
    return sync_result_to_json(sync_local_folder_to_drive(*state.engine, local_dir, drive_parent_id));
  });
}

}  // namespace zephlane
