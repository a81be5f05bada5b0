// The page's bridge messages: any text through parse_bridge_message, then the answers the shell
// builds from what it read. Every answer must be JSON the page can read back, holding what was
// put in: an error text (even one quoting bad bytes of the message), the arguments as an "ok"
// value, and an event envelope.
#include <cstdint>
#include <string>
#include <variant>

#include "core/json_read.h"
#include "fuzz_input.h"
#include "shell/bridge_message.h"

using namespace zephlane;

namespace {

Json read_back(const std::string& text, std::string_view what) {
  try {
    return json::parse_strict(text);
  } catch (const JsonError& e) {
    fuzzing::fail(std::string(what) + " is not JSON: " + e.what() + ": " + text);
  }
}

void check_error_reply(std::string_view error) {
  const Json reply = read_back(shell::error_reply(error), "error reply");
  if (!reply.is_object() || reply.size() != 1 || !reply.contains("error") || !reply["error"].is_string()) {
    fuzzing::fail("error reply is not {\"error\": text}");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = shell::parse_bridge_message(fuzzing::as_text(data, size));
  if (auto* error = std::get_if<std::string>(&parsed)) {
    check_error_reply(*error);
    return 0;
  }
  const auto& message = std::get<shell::BridgeMessage>(parsed);
  if (message.cmd.empty() || !message.args.is_object()) fuzzing::fail("message without cmd or object args");
  (void)shell::is_shell_operation(message.cmd);

  const Json ok = read_back(shell::ok_reply(message.args), "ok reply");
  if (!ok.is_object() || ok.size() != 1 || ok["ok"] != message.args) fuzzing::fail("ok reply lost the value");
  const shell::AnswerReply answer = shell::answer_reply(message.args, message.known);
  if (!answer.large && read_back(answer.text, "answer") != ok)
    fuzzing::fail("answer differs from the ok reply");

  const Json envelope = read_back(shell::event_envelope(message.cmd, message.args), "event envelope");
  if (envelope["event"] != message.cmd || envelope["payload"] != message.args) {
    fuzzing::fail("event envelope lost its parts");
  }
  (void)shell::dispatch_script(shell::event_envelope(message.cmd, message.args));
  check_error_reply(message.cmd);
  return 0;
}
