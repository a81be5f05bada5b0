#include "shell/bridge.h"

#include "core/logging.h"

namespace zephlane::shell {

Bridge::Bridge(OriginPolicy origins, PermissionTable permissions, Dispatcher* dispatcher, Post post_to_main,
               ShellOperation shell_operation)
    : origins_(origins),
      permissions_(std::move(permissions)),
      dispatcher_(dispatcher),
      post_(std::move(post_to_main)),
      shell_operation_(std::move(shell_operation)) {}

void Bridge::handle(std::string_view page_uri, std::string_view text, std::shared_ptr<Reply> reply) const {
  constexpr const char* kTarget = "zephlane_lib::shell::bridge";
  if (!origins_.is_page_origin(page_uri)) {
    log::warn(kTarget, "message from a foreign page refused", {{"uri", std::string(page_uri)}});
    reply->error(std::string(kForeignPageRefusal));
    return;
  }
  auto parsed = parse_bridge_message(text);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    reply->error(*error);
    return;
  }
  BridgeMessage& message = std::get<BridgeMessage>(parsed);
  if (is_shell_operation(message.cmd)) {
    if (auto refusal = permissions_.refusal(message.cmd)) {
      log::warn(kTarget, "shell operation refused", {{"cmd", message.cmd}});
      reply->error(*refusal);
      return;
    }
    shell_operation_(message, std::move(reply));
    return;
  }
  if (!dispatcher_) {
    reply->error("the app is still starting");
    return;
  }
  Post post = post_;
  dispatcher_->dispatch({message.cmd, std::move(message.args), [post, reply](CommandReply answer) {
                           post([reply, answer = std::move(answer)] {
                             if (answer.ok) {
                               reply->ok(answer.value);
                             } else {
                               reply->error(answer.value.is_string() ? answer.value.get<std::string>()
                                                                     : answer.value.dump());
                             }
                           });
                         }});
}

}  // namespace zephlane::shell
