// The Drive file commands of the page: browsing and search, folders, move and rename, trash,
// previews and sharing. Each reads its arguments, runs on the state's DriveClient and answers
// JSON; failures answer the error's display text through the dispatcher.
//
//   CommandTable table; drive::register_drive_commands(table);
#pragma once

namespace zephlane {
class CommandTable;
}

namespace zephlane::drive {

void register_drive_commands(CommandTable& table);

}  // namespace zephlane::drive
