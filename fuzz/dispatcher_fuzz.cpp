// The page's messages as the back end meets them: the text through parse_bridge_message, then
// the command through the real Dispatcher and command table over an offline core (a stored
// upload and download, default settings), waiting for its answer. Only the commands whose work
// stays inside that core run; for the ones that would reach Drive, the network or the user's
// folders, the records their arguments hold are read as they would read them. Every answer
// must be an "ok" value or an error text, and reach the page as JSON.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <variant>

#include "commands/dispatcher.h"
#include "engine/download_enqueue.h"
#include "fuzz_input.h"
#include "offline_core.h"
#include "shell/bridge_message.h"

using namespace zephlane;

namespace {

// Their work stays in the core's database and memory.
const std::set<std::string, std::less<>> kOfflineCommands = {
    "get_settings",    "update_settings", "list_transfers", "pause_transfer", "resume_transfer",
    "cancel_transfer", "remove_transfer", "pause_all",      "resume_all",     "retry_failed",
    "cancel_all",      "clear_finished",  "cancel_zip_job",
};

TransferTask stored_task(const fuzzing::OfflineCore& core, std::string id, TransferDirection direction) {
  TransferTask task;
  task.id = std::move(id);
  task.direction = direction;
  task.status = TransferStatus::Paused;
  task.file_name = "report.pdf";
  task.local_path = (core.dir.path() / task.id / "report.pdf").string();
  task.total_bytes = 5'000'000;
  task.chunk_size_bytes = 2'097'152;
  task.created_at = 1'700'000'000'000;
  task.updated_at = task.created_at;
  return task;
}

std::shared_ptr<AppState> fresh_state(fuzzing::OfflineCore& core) {
  core.clear();
  upsert_transfer(*core.db, stored_task(core, "up-1", TransferDirection::Upload));
  const TransferTask download = stored_task(core, "down-1", TransferDirection::Download);
  upsert_transfer(*core.db, download);
  save_chunk_plan(*core.db, download.id, plan_download_chunks(download.total_bytes, 2));
  auto state = std::make_shared<AppState>();
  state->data_dir = core.dir.path();
  state->thumbs_dir = core.dir.path() / "thumbs";
  state->events = std::make_shared<NullEventSink>();
  state->engine = recover_transfers(core.db, testing::offline_pool(), default_settings(), Clock::system());
  return state;
}

void read_records(const std::string& cmd, const Json& args) {
  if (cmd != "enqueue_downloads") return;
  try {
    (void)CommandArgs(cmd, args).record("items", read_download_items);
  } catch (const ArgError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::OfflineCore core;
  static const CommandTable table = core_commands();
  auto parsed = shell::parse_bridge_message(fuzzing::as_text(data, size));
  if (!std::holds_alternative<shell::BridgeMessage>(parsed)) return 0;
  auto& message = std::get<shell::BridgeMessage>(parsed);
  if (shell::is_shell_operation(message.cmd)) return 0;
  if (table.find(message.cmd) != nullptr && !kOfflineCommands.contains(message.cmd)) {
    read_records(message.cmd, message.args);
    return 0;
  }

  CommandTable offline;
  for (const auto& name : kOfflineCommands) offline.add(name, *table.find(name));
  Dispatcher dispatcher(fresh_state(core), std::move(offline));
  auto answer = std::make_shared<std::promise<CommandReply>>();
  auto future = answer->get_future();
  dispatcher.dispatch({message.cmd, std::move(message.args),
                       [answer](CommandReply reply) { answer->set_value(std::move(reply)); }});
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) fuzzing::fail("no answer");
  const CommandReply reply = future.get();
  if (!reply.ok && !reply.value.is_string()) fuzzing::fail("an error answered without its text");
  const std::string text =
      reply.ok ? shell::ok_reply(reply.value) : shell::error_reply(reply.value.get<std::string>());
  // For looking at what a corpus reaches.
  if (std::getenv("ZEPHLANE_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", text.c_str());
  try {
    (void)json::parse_strict(text);
  } catch (const JsonError& e) {
    fuzzing::fail("answer is not JSON: " + std::string(e.what()));
  }
  return 0;
}
