#include "commands/dispatcher.h"

#include <thread>

#include "commands/account_commands.h"
#include "commands/drive_commands.h"
#include "commands/local_file_commands.h"
#include "commands/settings_commands.h"
#include "commands/sync_commands.h"
#include "commands/transfer_commands.h"
#include "commands/zip_commands.h"
#include "core/error.h"

namespace zephlane {
namespace {

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

// A call made for one sign-in session (its `session` argument) runs only while that session lasts:
// refused before it starts, and its token lookups, on its own thread and on those it hands work to,
// refused once the session ended. A failure of a call whose session ended meanwhile answers the
// refusal; an answer stands, as its work was done (the page drops it anyway).
Json run_in_session(const CommandFn& fn, const CommandArgs& args, AppState& state) {
  const std::optional<std::string> session = args.optional_text("session");
  if (!session) return fn(args, state);
  auth::TokenStore& tokens = *state.token_store;
  if (tokens.session() != *session) throw auth::session_ended_error();
  try {
    auth::SessionGuard guard(*session);
    return fn(args, state);
  } catch (const AppError&) {
    if (tokens.session() != *session) throw auth::session_ended_error();
    throw;
  }
}

StateFuture ready_state(std::shared_ptr<AppState> state) {
  std::promise<std::shared_ptr<AppState>> ready;
  ready.set_value(std::move(state));
  return ready.get_future().share();
}

}  // namespace

CommandTable core_commands() {
  CommandTable table;
  register_settings_commands(table);
  register_account_commands(table);
  register_drive_commands(table);
  register_transfer_commands(table);
  register_zip_commands(table);
  register_sync_commands(table);
  register_local_file_commands(table);
  return table;
}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, CommandTable table)
    : Dispatcher(ready_state(std::move(state)), std::move(table)) {}

Dispatcher::Dispatcher(StateFuture state, CommandTable table)
    : state_(std::move(state)), table_(std::make_shared<const CommandTable>(std::move(table))) {}

bool Dispatcher::invoke_handler(CommandRequest&& request) {
  const CommandFn* fn = table_->find(request.name);
  if (!fn) return false;
  // The table is kept alive by the thread, so `fn` stays valid however long the command runs.
  std::thread([table = table_, state = state_, fn, request = std::move(request)]() mutable {
    CommandReply reply;
    try {
      CommandArgs args(request.name, request.args.is_object() ? request.args : empty_object());
      std::shared_ptr<AppState> ready = state.get();  // blocks only while the state is being built
      reply = {true, run_in_session(*fn, args, *ready)};
    } catch (const ArgError& e) {
      reply = {false, Json(e.what())};
    } catch (const AppError& e) {
      reply = {false, e.to_command_error()};
    } catch (const std::exception& e) {
      // A fault inside a command must not take the process down; the page gets its text.
      reply = {false, Json(e.what())};
    }
    if (request.reply) request.reply(std::move(reply));
  }).detach();
  return true;
}

void Dispatcher::dispatch(CommandRequest&& request) {
  std::string name = request.name;
  auto reply = request.reply;
  if (!invoke_handler(std::move(request)) && reply) {
    reply({false, Json("Command " + name + " not found")});
  }
}

}  // namespace zephlane
