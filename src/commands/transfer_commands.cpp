/*
 * Registers the transfer commands. The list comes first, then the per-task and whole-queue
 * controls, which two adapters build from plain function pointers. The three enqueue commands read
 * paths, download items or pasted links and answer the created tasks as a serialised list.
 */
#include "commands/transfer_commands.h"

#include "commands/command_table.h"
#include "engine/bulk_control.h"
#include "engine/clear_finished.h"
#include "engine/download_enqueue.h"
#include "engine/link_enqueue.h"
#include "engine/transfer_control.h"
#include "engine/transfer_listing.h"
#include "engine/upload_enqueue.h"

namespace zephlane {
namespace {

using TaskCommand = void (*)(TransferEngine&, const std::string&);
using BulkCommand = void (*)(TransferEngine&);

// Adapts a per-task function into a command: it reads the required taskId, runs the function on
// the engine and answers null. Errors from either step leave the lambda uncaught.
CommandFn on_task(TaskCommand command) {
  return [command](const CommandArgs& args, AppState& state) {
    const std::string id = args.text("taskId");
    command(*state.engine, id);
    return Json(nullptr);
  };
}

// Does the same for functions that act on the whole engine; the command's arguments are never
// read.
CommandFn on_all(BulkCommand command) {
  return [command](const CommandArgs&, AppState& state) {
    command(*state.engine);
    return Json(nullptr);
  };
}

}  // namespace

void register_transfer_commands(CommandTable& table) {
  table.add("list_transfers",
            [](const CommandArgs&, AppState& state) { return list_transfers(*state.engine); });
  table.add("pause_transfer", on_task(pause_transfer));
  table.add("resume_transfer", on_task(resume_transfer));
  table.add("cancel_transfer", on_task(cancel_transfer));
  table.add("remove_transfer", on_task(remove_transfer));
  table.add("pause_all", on_all(pause_all_tasks));
  // Resume-all and retry-failed both use requeue_with_status and differ only in the status they
  // pass: Paused or Failed.
  table.add("resume_all",
            on_all([](TransferEngine& engine) { requeue_with_status(engine, TransferStatus::Paused); }));
  table.add("retry_failed",
            on_all([](TransferEngine& engine) { requeue_with_status(engine, TransferStatus::Failed); }));
  table.add("cancel_all", on_all(cancel_all));
  table.add("clear_finished", on_all(clear_finished));
  table.add("enqueue_uploads", [](const CommandArgs& args, AppState& state) {
    const std::vector<std::string> texts = args.text_array("paths");
    // Without a driveParentId, the uploads get the parent id "root".
    const std::string parent = args.optional_text("driveParentId").value_or("root");
    // Each text is converted to a filesystem path before it is handed to the upload enqueue.
    const std::vector<std::filesystem::path> paths(texts.begin(), texts.end());
    return serialize_task_list(enqueue_upload_paths(*state.engine, paths, parent));
  });
  table.add("enqueue_downloads", [](const CommandArgs& args, AppState& state) {
    const auto items = args.record("items", read_download_items);
    const auto target_dir = args.optional_text("targetDir");
    return serialize_task_list(enqueue_download_items(*state.engine, items, target_dir));
  });
  table.add("enqueue_download_from_links", [](const CommandArgs& args, AppState& state) {
    const std::string raw_input = args.text("rawInput");
    const auto target_dir = args.optional_text("targetDir");
    // Unlike the other enqueues, this one also passes the state's Drive client along with the raw
    // pasted text.
    return serialize_task_list(
        enqueue_download_from_links(*state.engine, *state.drive, raw_input, target_dir));
  });
}

}  // namespace zephlane
