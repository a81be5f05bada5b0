/*
 * Registers the sharing commands, each reading its arguments from the page and turning the drive
 * result into JSON.
 */
#include "drive/share_commands.h"

#include "app/dispatcher.h"
#include "drive/share_links.h"
#include "drive/shared_access.h"

namespace zephlane::drive {

void register_share_commands(CommandTable& table) {
  table.add("create_drive_share_links", [](const CommandArgs& args, AppState& state) {
    const auto file_ids = args.text_array("fileIds");
    // An absent role is passed on as is; share_link_role later makes it reader.
    const auto role = args.optional_text("role");
    return share_links_result_to_json(create_drive_share_links(*state.drive, file_ids, role));
  });
  table.add("revoke_drive_share_links", [](const CommandArgs& args, AppState& state) {
    // The answer is the count of items whose links were revoked.
    return Json(revoke_share_links(*state.drive, args.text_array("fileIds")));
  });
  table.add("remove_shared_drive_files", [](const CommandArgs& args, AppState& state) {
    const auto file_ids = args.text_array("fileIds");
    // userEmail may be absent, and the account e-mail is then looked up from Drive.
    const auto user_email = args.optional_text("userEmail");
    return delete_result_to_json(
        remove_shared_drive_files(*state.drive, state.thumbs_dir, file_ids, user_email));
  });
}

}  // namespace zephlane::drive
