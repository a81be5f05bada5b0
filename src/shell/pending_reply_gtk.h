// PendingReply: the answer owed to one page message. WebKit hands each message of the
// "zephlane" handler a reply object that resolves the page's promise; we keep a reference
// until the answer is ready (possibly on a core thread) and send it on the main thread.
// A reply dropped unanswered still resolves the page's promise, with an error.
#pragma once

#include <memory>
#include <string>

#include "shell/bridge.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace zephlane::shell {

class PendingReply final : public Reply {
 public:
  // The reply is released on the main thread whichever thread drops the last reference.
  static std::shared_ptr<PendingReply> create(WebKitScriptMessageReply* reply, JSCContext* context);

  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply() override;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread only.
  void send(std::string text) override;

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

}  // namespace zephlane::shell
