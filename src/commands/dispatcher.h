// The command dispatcher: the page calls a back-end command by name with a JSON object of
// camelCase arguments; the dispatcher matches the name exactly, runs the command on a thread
// of its own and answers a JSON value, or the error's display text as a JSON string.
//
//   CommandTable table;  register_settings_commands(table);  ...
//   Dispatcher dispatcher(state, std::move(table));
//   dispatcher.dispatch({"get_settings", Json::object(), [](CommandReply r) { ... }});
//
// The state may still be under construction: the shell builds it while the page loads, and a
// command that arrives early waits for it on its own thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "commands/command_table.h"
#include "core/json_read.h"

namespace zephlane {

struct CommandReply {
  bool ok = false;
  Json value;  // the answer, or (when !ok) a JSON string with the error text
};

struct CommandRequest {
  std::string name;
  Json args;  // an object; anything else reads as an empty one
  std::function<void(CommandReply)> reply;
};

// Every command the back end answers.
CommandTable core_commands();

// The state commands run against, once built; a failed build holds the start-up error.
using StateFuture = std::shared_future<std::shared_ptr<AppState>>;

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<AppState> state, CommandTable table);
  // Each command waits on its own thread until `state` is ready; if the build failed, it
  // answers the build's error text.
  Dispatcher(StateFuture state, CommandTable table);
  // Starts the named command on its own thread and answers true; false for an unknown
  // name (the request is dropped unanswered).
  bool invoke_handler(CommandRequest&& request);
  // invoke_handler, answering an unknown name with "Command {} not found".
  void dispatch(CommandRequest&& request);

 private:
  StateFuture state_;
  std::shared_ptr<const CommandTable> table_;
};

}  // namespace zephlane
