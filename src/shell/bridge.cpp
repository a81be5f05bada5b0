#include "shell/bridge.h"

#include "core/logging.h"
#include "platform/heap_trim.h"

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
  std::string known = std::move(message.known);
  dispatcher_->dispatch(
      {message.cmd, std::move(message.args), [post, reply, known](CommandReply answer) {
         // Made here, on the dispatcher's thread: a listing's text runs to megabytes, which the
         // main thread should not spend a frame on.
         AnswerReply made =
             answer.ok ? answer_reply(answer.value, known)
                       : AnswerReply{error_reply(answer.value.is_string() ? answer.value.get<std::string>()
                                                                          : answer.value.dump())};
         answer.value = Json();
         // Without a trim the answer's freed megabytes stay with the process. A whole text is
         // freed by the main thread once sent; an unchanged answer's memory is free already.
         const auto trim_after =
             made.text.size() >= kTaggedReplyBytes ? std::chrono::seconds(1) : std::chrono::seconds(0);
         post([reply, text = std::move(made.text)]() mutable { reply->send(std::move(text)); });
         if (made.large) platform::release_free_heap_soon(trim_after);
       }});
}

}  // namespace zephlane::shell
