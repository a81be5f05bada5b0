/*
 * Registers the zip-and-upload commands. Starting a job builds a ZipRequest from the arguments and
 * a ZipJobContext from shared application state; cancelling needs only the job registry and the
 * id.
 */
#include "commands/zip_commands.h"

#include "commands/command_table.h"
#include "core/home_dir.h"
#include "local/zip_job.h"

namespace zephlane {

void register_zip_commands(CommandTable& table) {
  table.add("compress_and_enqueue_upload", [](const CommandArgs& args, AppState& state) {
    // paths, archiveName, compressionLevel and keepLocalCopy are read as required arguments;
    // localDir and driveParentId stay optional and are passed on as they arrive.
    ZipRequest request{.paths = args.text_array("paths"),
                       .archive_name = args.text("archiveName"),
                       .compression_level = args.text("compressionLevel"),
                       .keep_local_copy = args.boolean("keepLocalCopy"),
                       .local_dir = args.optional_text("localDir"),
                       .drive_parent_id = args.optional_text("driveParentId")};
    ZipJobContext context{.registry = state.zip_jobs,
                          .engine = state.engine,
                          .events = state.events,
                          .data_dir = state.data_dir,
                          .home = home_dir(),
                          .tokens = state.token_store};
    return Json(compress_and_enqueue_upload(context, std::move(request)));
  });
  table.add("cancel_zip_job", [](const CommandArgs& args, AppState& state) {
    cancel_zip_job(*state.zip_jobs, args.text("jobId"));
    return Json(nullptr);
  });
}

}  // namespace zephlane
