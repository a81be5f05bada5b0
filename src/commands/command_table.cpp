/*
 * Implements argument reading and the name lookup for commands. Every typed accessor goes through
 * find, which treats non-object arguments as having no keys. It then goes through required, which
 * throws ArgError for an absent key, and then a json reader, whose JsonError is rethrown as
 * ArgError naming the key and the command. The table keeps registrations in insertion order and
 * scans them linearly.
 */
#include "commands/command_table.h"

#include <limits>

namespace zephlane {
namespace {

// Back-end command names are 8 to 27 bytes long; anything else is no command of ours.
constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 27;

}  // namespace

ArgError::ArgError(std::string_view key, std::string_view command, std::string_view reason)
    : std::runtime_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: " + std::string(reason)) {}

const Json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

const Json& CommandArgs::required(std::string_view key) const {
  const Json* v = find(key);
  if (!v) {
    throw ArgError(key, command_,
                   "command " + std::string(command_) + " missing required key " + std::string(key));
  }
  return *v;
}

std::string CommandArgs::text(std::string_view key) const {
  return read(key, json::read_string);
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
  const Json* v = find(key);
  // Absent and explicit null both give no value; any other value must read as a string, or
  // ArgError is thrown.
  if (!v || v->is_null()) return std::nullopt;
  return read(key, json::read_string);
}

std::vector<std::string> CommandArgs::text_array(std::string_view key) const {
  return read(key, json::read_string_array);
}

bool CommandArgs::boolean(std::string_view key) const {
  return read(key, json::read_bool);
}

std::optional<bool> CommandArgs::optional_boolean(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return read(key, json::read_bool);
}

std::uint64_t CommandArgs::unsigned_int(std::string_view key) const {
  return read(key, [](const Json& v) {
    return json::read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
  });
}

void CommandTable::add(std::string name, CommandFn fn) {
  commands_.emplace_back(std::move(name), std::move(fn));
}

const CommandFn* CommandTable::find(std::string_view name) const {
  // Lengths are checked before the scan: a 5-byte name returns null without comparing against any
  // entry. If a name was added twice, the first one added wins.
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& [n, fn] : commands_) {
    if (n == name) return &fn;
  }
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  // Names come back in registration order.
  for (const auto& entry : commands_) out.push_back(entry.first);
  return out;
}

}  // namespace zephlane
