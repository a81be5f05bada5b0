// The page's messages to the native side and the answers it gets. The page posts JSON text
// {"cmd": name, "args": {...}} to the "zephlane" script message handler; the answer is JSON
// text {"ok": value} or {"error": "display text"}. Names under "shell:" are the shell's own
// operations; every other name is a back-end command for the dispatcher.
//
// A large answer (a listing of a big folder) also carries "tag", a digest of its text. The page
// keeps the value and names the tag as "known" when it sends the same message again (the silent
// refreshes do, every few seconds); an answer still the same then comes back as {"same": tag}
// rather than as megabytes, which each window process would keep as garbage until collected.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/json_read.h"

namespace zephlane::shell {

struct BridgeMessage {
  std::string cmd;
  Json args;          // always an object
  std::string known;  // the tag of the answer the page holds for this message; empty for none
};

// The message, or the text of the error to answer it with. Absent or null args read as {}.
std::variant<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

bool is_shell_operation(std::string_view cmd);

// Answers from this size on are tagged.
inline constexpr std::size_t kTaggedReplyBytes = 1 << 20;

std::string ok_reply(const Json& value);
// An ok_reply of kTaggedReplyBytes or more as {"ok": value, "tag": digest}, or as
// {"same": digest} when the digest is `known`; a smaller one as it is.
std::string tagged_reply(std::string reply, std::string_view known);
// What answers a value, as tagged_reply makes it; `large` when the value's text reached
// kTaggedReplyBytes, even if the reply is only {"same": digest}.
struct AnswerReply {
  std::string text;
  bool large = false;
};
AnswerReply answer_reply(const Json& value, std::string_view known);
std::string error_reply(std::string_view text);

// The JSON text of an event envelope {"event": name, "payload": value}.
std::string event_envelope(std::string_view event, const Json& payload);
// The script that hands one envelope to the page.
std::string dispatch_script(std::string_view envelope);

}  // namespace zephlane::shell
