// The command table: each command group registers its names with a function that reads the
// call's camelCase arguments (CommandArgs) and answers a JSON value. A missing or unreadable
// argument throws ArgError, whose text the page receives.
//
//   table.add("rename_drive_file", [](const CommandArgs& args, AppState& state) {
//     return drive_file_to_json(rename_file(*state.drive, args.text("fileId"), args.text("newName")));
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "core/json_read.h"

namespace zephlane {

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

}  // namespace zephlane
