// The page's transfer commands: the list, the single-transfer controls (each takes
// {"taskId": string}) and the bulk controls (no arguments of their own). Every command but the
// list answers null on success.
//
//   CommandTable table;
//   register_transfer_commands(table);
#pragma once

namespace zephlane {

class CommandTable;

// list_transfers, pause_transfer, resume_transfer, cancel_transfer, remove_transfer, pause_all,
// resume_all, retry_failed, cancel_all, clear_finished.
void register_transfer_commands(CommandTable& table);

}  // namespace zephlane
