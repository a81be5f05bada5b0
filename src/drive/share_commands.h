// The page's sharing commands: create_drive_share_links (anyone-with-the-link permissions and
// the items' addresses), revoke_drive_share_links (those permissions deleted again) and
// remove_shared_drive_files (the account's own access to items shared with it removed).
//
//   CommandTable table; drive::register_share_commands(table);
#pragma once

namespace zephlane {
class CommandTable;
}

namespace zephlane::drive {

void register_share_commands(CommandTable& table);

}  // namespace zephlane::drive
