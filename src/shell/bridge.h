// Bridge: answers the page's messages. Each message is checked and routed here: refused
// unless the page is on the app's own origin, read as {"cmd", "args"}, then a "shell:" name
// goes (if the permission table grants it) to the shell's operation handler and any other
// name to the core's dispatcher. Answers go to a Reply on the main thread; the dispatcher
// answers on a thread of its own, so its answers are posted over.
//
//   Bridge bridge(origins, permissions, &dispatcher, post_to_main, run_shell_operation);
//   bridge.handle(view_uri, message_text, reply);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "shell/bridge_message.h"
#include "shell/origin.h"
#include "shell/permissions.h"

namespace zephlane::shell {

// The answer owed to one message; used on the main thread only. Answering twice sends once.
class Reply {
 public:
  virtual ~Reply() = default;
  // The answer's JSON text, as ok_reply or error_reply make it.
  virtual void send(std::string text) = 0;
  void ok(const Json& value) { send(ok_reply(value)); }
  void error(const std::string& text) { send(error_reply(text)); }
};

inline constexpr std::string_view kForeignPageRefusal = "only the app's own page may call the app";

class Bridge {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using ShellOperation = std::function<void(const BridgeMessage&, std::shared_ptr<Reply>)>;

  Bridge(OriginPolicy origins, PermissionTable permissions, Dispatcher* dispatcher, Post post_to_main,
         ShellOperation shell_operation);

  // `page_uri` is the address of the page that sent the message (the view's current one).
  void handle(std::string_view page_uri, std::string_view text, std::shared_ptr<Reply> reply) const;

 private:
  OriginPolicy origins_;
  PermissionTable permissions_;
  Dispatcher* dispatcher_;
  Post post_;
  ShellOperation shell_operation_;
};

}  // namespace zephlane::shell
