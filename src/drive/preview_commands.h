// The page's image commands: get_drive_image_preview (a large preview, never cached) and
// get_drive_thumbnail (a small one, kept in the thumbnails folder). Both answer a data URL.
//
//   CommandTable table; drive::register_preview_commands(table);
#pragma once

namespace zephlane {
class CommandTable;
}

namespace zephlane::drive {

void register_preview_commands(CommandTable& table);

}  // namespace zephlane::drive
