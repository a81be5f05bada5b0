/*
 * Registers the page's Drive file commands in a command table. Each handler reads its named
 * arguments, calls the matching Drive operation on the state's client and converts the result to
 * JSON. The preview and sharing commands are added by their own registrars at the end.
 */
#include "drive/drive_commands.h"

#include "app/dispatcher.h"
#include "drive/folders.h"
#include "drive/listing.h"
#include "drive/move_rename.h"
#include "drive/preview_commands.h"
#include "drive/share_commands.h"
#include "drive/trash.h"

namespace zephlane::drive {
namespace {

// A JSON array of drive_file_to_json objects in input order; an empty list gives [].
Json files_to_json(const std::vector<DriveFile>& files) {
  Json out = Json::array();
  for (const auto& file : files) out.push_back(drive_file_to_json(file));
  return out;
}

}  // namespace

void register_drive_commands(CommandTable& table) {
  table.add("list_drive_files", [](const CommandArgs& args, AppState& state) {
    return files_to_json(list_files(*state.drive, args.text("folderId"), args.optional_text("searchQuery")));
  });
  table.add("create_drive_folder", [](const CommandArgs& args, AppState& state) {
    return drive_file_to_json(find_or_create_folder(*state.drive, args.text("name"), args.text("parentId")));
  });
  table.add("move_drive_files", [](const CommandArgs& args, AppState& state) {
    return files_to_json(
        move_drive_files(*state.drive, args.text_array("fileIds"), args.text("targetParentId")));
  });
  table.add("rename_drive_file", [](const CommandArgs& args, AppState& state) {
    return drive_file_to_json(rename_file(*state.drive, args.text("fileId"), args.text("newName")));
  });
  table.add("delete_drive_files", [](const CommandArgs& args, AppState& state) {
    // Besides the ids and the "permanent" flag, deletion receives the state's thumbnail directory,
    // and its per-item report becomes {"deletedIds","failed"}.
    return delete_result_to_json(delete_drive_files(*state.drive, state.thumbs_dir,
                                                    args.text_array("fileIds"), args.boolean("permanent")));
  });
  table.add("restore_drive_files", [](const CommandArgs& args, AppState& state) {
    return Json(restore_drive_files(*state.drive, args.text_array("fileIds")));
  });
  table.add("empty_drive_trash", [](const CommandArgs&, AppState& state) {
    empty_drive_trash(*state.drive);
    // The operation returns nothing, so the page gets JSON null.
    return Json(nullptr);
  });
  register_preview_commands(table);
  register_share_commands(table);
}

}  // namespace zephlane::drive
