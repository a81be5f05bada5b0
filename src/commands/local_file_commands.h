// The page's commands on the local disk: the local pane's listing, its new-folder action and its
// image previews, and the transfers view's "show in folder". None reads the application state.
//
//   CommandTable table;
//   register_local_file_commands(table);
#pragma once

namespace zephlane {

class CommandTable;

// list_local_files {path?, showHidden?}, create_local_folder {parentPath, name},
// get_local_image_preview {path}, reveal_in_folder {path} (answers null).
void register_local_file_commands(CommandTable& table);

}  // namespace zephlane
