// The command dispatcher: the page calls a back-end command by name with a JSON object of
// camelCase arguments; the dispatcher matches the name exactly, runs the command on a thread
// of its own and answers a JSON value, or the error's display text as a JSON string.
//
//   CommandTable table;  register_settings_commands(table);  ...
//   Dispatcher dispatcher(state, std::move(table));
//   dispatcher.dispatch({"get_settings", Json::object(), [](CommandReply r) { ... }});
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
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

// An argument that is missing or does not read: the command does not run.
class ArgError : public std::runtime_error {
 public:
  ArgError(std::string_view key, std::string_view command, std::string_view reason);
};

// The arguments of one call, read by key in the order the command needs them.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;  // absent or null: none
  std::vector<std::string> text_array(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  std::uint64_t unsigned_int(std::string_view key) const;
  // A record read by its reader (which throws JsonError).
  template <typename T>
  T record(std::string_view key, T (*reader)(const Json&)) const {
    return read(key, [&](const Json& v) { return reader(v); });
  }

 private:
  template <typename Fn>
  auto read(std::string_view key, Fn&& fn) const -> decltype(fn(std::declval<const Json&>())) {
    const Json& v = required(key);
    try {
      return fn(v);
    } catch (const JsonError& e) {
      throw ArgError(key, command_, e.what());
    }
  }
  const Json& required(std::string_view key) const;
  const Json* find(std::string_view key) const;

  std::string_view command_;
  const Json& args_;
};

using CommandFn = std::function<Json(const CommandArgs&, AppState&)>;

class CommandTable {
 public:
  void add(std::string name, CommandFn fn);
  const CommandFn* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<std::pair<std::string, CommandFn>> commands_;
};

// Every command the back end answers.
CommandTable core_commands();

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<AppState> state, CommandTable table);
  // Starts the named command on its own thread and answers true; false for an unknown
  // name (the request is dropped unanswered).
  bool invoke_handler(CommandRequest&& request);
  // invoke_handler, answering an unknown name with "Command {} not found".
  void dispatch(CommandRequest&& request);

 private:
  std::shared_ptr<AppState> state_;
  std::shared_ptr<const CommandTable> table_;
};

}  // namespace zephlane
