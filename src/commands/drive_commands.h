// The Drive commands of the page: browsing and search, folders, move and rename, trash, image
// previews and thumbnails (data URLs; thumbnails kept in the thumbnails folder), share links and
// shared access. Each reads its arguments, runs on the state's DriveClient and answers JSON;
// failures answer the error's display text through the dispatcher.
//
//   CommandTable table; register_drive_commands(table);
#pragma once

namespace zephlane {

class CommandTable;

void register_drive_commands(CommandTable& table);

}  // namespace zephlane
