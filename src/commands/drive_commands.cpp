/*
 * Registers the Drive commands: listing, folder creation, moves, renames, deletion, restore and
 * trash emptying, plus image previews and share links. Each handler reads its arguments through
 * CommandArgs and calls a drive function on the state's Drive client. It converts the result to
 * JSON with a drive-side converter, with files_to_json for lists of files, or by wrapping it
 * directly. Commands that can discard files or fetch thumbnails also receive the state's
 * thumbnails folder.
 */
#include "commands/drive_commands.h"

#include "commands/command_table.h"
#include "drive/folders.h"
#include "drive/image_preview.h"
#include "drive/listing.h"
#include "drive/move_rename.h"
#include "drive/share_links.h"
#include "drive/shared_access.h"
#include "drive/trash.h"

namespace zephlane {
namespace {

using namespace drive;

// Keeps the input order; an empty list gives an empty JSON array.
Json files_to_json(const std::vector<DriveFile>& files) {
  Json out = Json::array();
  for (const auto& file : files) out.push_back(drive_file_to_json(file));
  return out;
}

struct ImageArgs {
  std::string file_id;
  std::optional<std::string> thumbnail_link;
  std::string mime_type;
  std::uint64_t size = 0;
};

// Keys are read in the order of the statements, so a call missing both fileId and size reports
// fileId. thumbnailLink may be absent or null, while mimeType and size are required, and size must
// read as an unsigned integer up to the u64 maximum.
ImageArgs read_image_args(const CommandArgs& args) {
  ImageArgs out;
  out.file_id = args.text("fileId");
  out.thumbnail_link = args.optional_text("thumbnailLink");
  out.mime_type = args.text("mimeType");
  out.size = args.unsigned_int("size");
  return out;
}

// get_drive_thumbnail (kept in the thumbnails folder) and get_drive_image_preview (never cached).
void register_preview_commands(CommandTable& table) {
  table.add("get_drive_thumbnail", [](const CommandArgs& args, AppState& state) {
    const ImageArgs a = read_image_args(args);
    // Only the thumbnail receives the thumbnails folder; the full preview is fetched without it.
    return Json(get_drive_thumbnail(*state.drive, state.thumbs_dir, a.file_id, a.thumbnail_link, a.mime_type,
                                    a.size));
  });
  table.add("get_drive_image_preview", [](const CommandArgs& args, AppState& state) {
    const ImageArgs a = read_image_args(args);
    return Json(get_drive_image_preview(*state.drive, a.file_id, a.thumbnail_link, a.mime_type, a.size));
  });
}

// Anyone-with-the-link permissions created and revoked, and the account's own access to items
// shared with it removed.
void register_share_commands(CommandTable& table) {
  table.add("create_drive_share_links", [](const CommandArgs& args, AppState& state) {
    const auto file_ids = args.text_array("fileIds");
    // Absent or null role passes no value, leaving the choice to create_drive_share_links.
    const auto role = args.optional_text("role");
    return share_links_result_to_json(create_drive_share_links(*state.drive, file_ids, role));
  });
  table.add("revoke_drive_share_links", [](const CommandArgs& args, AppState& state) {
    return Json(revoke_share_links(*state.drive, args.text_array("fileIds")));
  });
  table.add("remove_shared_drive_files", [](const CommandArgs& args, AppState& state) {
    const auto file_ids = args.text_array("fileIds");
    // Absent or null userEmail passes no value; the thumbnails folder is passed along with the
    // ids.
    const auto user_email = args.optional_text("userEmail");
    return delete_result_to_json(
        remove_shared_drive_files(*state.drive, state.thumbs_dir, file_ids, user_email));
  });
}

}  // namespace

// Each argument is read into a local in the order of the command's keys: the arguments of one call
// may be evaluated in any order, and the first bad argument is the one to report.
void register_drive_commands(CommandTable& table) {
  table.add("list_drive_files", [](const CommandArgs& args, AppState& state) {
    const std::string folder_id = args.text("folderId");
    // A missing folderId fails the call, while searchQuery may be absent or null.
    const auto search_query = args.optional_text("searchQuery");
    return files_to_json(list_files(*state.drive, folder_id, search_query));
  });
  table.add("create_drive_folder", [](const CommandArgs& args, AppState& state) {
    const std::string name = args.text("name");
    const std::string parent_id = args.text("parentId");
    return drive_file_to_json(find_or_create_folder(*state.drive, name, parent_id));
  });
  table.add("move_drive_files", [](const CommandArgs& args, AppState& state) {
    const auto file_ids = args.text_array("fileIds");
    const std::string target_parent_id = args.text("targetParentId");
    return files_to_json(move_drive_files(*state.drive, file_ids, target_parent_id));
  });
  table.add("rename_drive_file", [](const CommandArgs& args, AppState& state) {
    const std::string file_id = args.text("fileId");
    const std::string new_name = args.text("newName");
    return drive_file_to_json(rename_file(*state.drive, file_id, new_name));
  });
  table.add("delete_drive_files", [](const CommandArgs& args, AppState& state) {
    const auto file_ids = args.text_array("fileIds");
    // permanent is required: a call without it fails with ArgError rather than defaulting to
    // either choice.
    const bool permanent = args.boolean("permanent");
    return delete_result_to_json(delete_drive_files(*state.drive, state.thumbs_dir, file_ids, permanent));
  });
  table.add("restore_drive_files", [](const CommandArgs& args, AppState& state) {
    return Json(restore_drive_files(*state.drive, args.text_array("fileIds")));
  });
  // Takes no arguments and answers JSON null once the trash has been emptied.
  table.add("empty_drive_trash", [](const CommandArgs&, AppState& state) {
    empty_drive_trash(*state.drive);
    return Json(nullptr);
  });
  // The preview and share commands go into the same table after the others; because lookup returns
  // the first match, their position matters only if a name were repeated.
  register_preview_commands(table);
  register_share_commands(table);
}

}  // namespace zephlane
