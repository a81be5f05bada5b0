// The page's messages to the native side and the answers it gets. The page posts JSON text
// {"cmd": name, "args": {...}} to the "zephlane" script message handler; the answer is JSON
// text {"ok": value} or {"error": "display text"}. Names under "shell:" are the shell's own
// operations; every other name is a back-end command for the dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/json_read.h"

namespace zephlane::shell {

struct BridgeMessage {
  std::string cmd;
  Json args;  // always an object
};

// The message, or the text of the error to answer it with. Absent or null args read as {}.
std::variant<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

bool is_shell_operation(std::string_view cmd);

std::string ok_reply(const Json& value);
std::string error_reply(std::string_view text);

// The JSON text of an event envelope {"event": name, "payload": value}.
std::string event_envelope(std::string_view event, const Json& payload);
// The script that hands one envelope to the page.
std::string dispatch_script(std::string_view envelope);

}  // namespace zephlane::shell
