#include "shell/bridge_message.h"

#include <openssl/sha.h>

#include "core/hex.h"
#include "shell/permissions.h"

namespace zephlane::shell {
namespace {

// Texts from the core are UTF-8 checked, but a stray byte must not make a reply unsendable.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// SHA-256: the page trusts an equal tag to mean an equal answer, so it must not collide, even for
// names chosen to.
std::string digest_hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex_lower(digest);
}

}  // namespace

std::variant<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  Json message;
  try {
    message = json::parse_strict(text);
  } catch (const std::exception& e) {
    return std::string("invalid bridge message: ") + e.what();
  }
  if (!message.is_object()) return std::string("invalid bridge message: expected an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return std::string("invalid bridge message: missing `cmd`");
  }
  BridgeMessage out{cmd->get<std::string>(), Json::object()};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::string("invalid bridge message: `args` must be an object");
    out.args = *args;
  }
  auto known = message.find("known");
  if (known != message.end() && !known->is_null()) {
    if (!known->is_string()) return std::string("invalid bridge message: `known` must be a string");
    out.known = known->get<std::string>();
  }
  return out;
}

bool is_shell_operation(std::string_view cmd) {
  return cmd.starts_with(kShellPrefix);
}

std::string ok_reply(const Json& value) {
  // The value's text goes straight after the key: a listing's answer runs to megabytes, which a
  // copy into a wrapping object should not cost.
  std::string reply = "{\"ok\":";
  reply += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  reply += '}';
  return reply;
}

std::string tagged_reply(std::string reply, std::string_view known) {
  if (reply.size() < kTaggedReplyBytes) return reply;
  std::string tag = digest_hex(reply);
  if (tag == known) return "{\"same\":\"" + tag + "\"}";
  reply.pop_back();
  reply += ",\"tag\":\"" + tag + "\"}";
  return reply;
}

std::string error_reply(std::string_view text) {
  Json reply = Json::object();
  reply["error"] = std::string(text);
  return dump(reply);
}

std::string event_envelope(std::string_view event, const Json& payload) {
  Json envelope = Json::object();
  envelope["event"] = std::string(event);
  envelope["payload"] = payload;
  return dump(envelope);
}

std::string dispatch_script(std::string_view envelope) {
  return "window.__ZEPHLANE_DISPATCH__(" + std::string(envelope) + ");";
}

}  // namespace zephlane::shell
