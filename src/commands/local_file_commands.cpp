/*
 * Registers the four local-disk commands. Each lambda reads its arguments from the CommandArgs,
 * calls the matching local or platform function and turns the result into JSON, ignoring the
 * AppState it is handed.
 */
#include "commands/local_file_commands.h"

#include "commands/command_table.h"
#include "local/create_folder.h"
#include "local/local_image_preview.h"
#include "local/local_listing.h"
#include "platform/reveal.h"

namespace zephlane {

void register_local_file_commands(CommandTable& table) {
  table.add("list_local_files", [](const CommandArgs& args, AppState&) {
    const auto path = args.optional_text("path");
    // A missing showHidden counts as false, so hidden entries are left out unless the page asks
    // for them.
    const bool show_hidden = args.optional_boolean("showHidden").value_or(false);
    return local_listing_to_json(list_local_files(path, show_hidden));
  });
  table.add("create_local_folder", [](const CommandArgs& args, AppState&) {
    const std::string parent_path = args.text("parentPath");
    const std::string name = args.text("name");
    return local_entry_to_json(create_local_folder(parent_path, name));
  });
  table.add("get_local_image_preview", [](const CommandArgs& args, AppState&) {
    return Json(get_local_image_preview(args.text("path")));
  });
  table.add("reveal_in_folder", [](const CommandArgs& args, AppState&) {
    platform::reveal_in_folder(args.text("path"));
    // Revealing has no result to send, so the command answers JSON null.
    return Json(nullptr);
  });
}

}  // namespace zephlane
