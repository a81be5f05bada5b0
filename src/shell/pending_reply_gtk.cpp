#include "shell/pending_reply_gtk.h"

#include <webkit2/webkit2.h>

#include "shell/bridge_message.h"
#include "shell/main_thread_gtk.h"

namespace zephlane::shell {

std::shared_ptr<PendingReply> PendingReply::create(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::shared_ptr<PendingReply>(new PendingReply(reply, context), [](PendingReply* p) {
    if (g_main_context_is_owner(g_main_context_default())) {
      delete p;
    } else {
      post_to_main([p] { delete p; });
    }
  });
}

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::~PendingReply() {
  if (!sent_) send(error_reply("the command ended without an answer"));
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void PendingReply::send(std::string text) {
  if (sent_) return;
  sent_ = true;
  // A large answer's string is made in a context of its own, dropped once the answer is on its
  // way: in the page's context it would wait for a collection that this side, running almost no
  // script, seldom starts.
  const bool large = text.size() >= kTaggedReplyBytes;
  JSCContext* context = large ? jsc_context_new() : JSC_CONTEXT(g_object_ref(context_));
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  g_object_unref(context);
}

}  // namespace zephlane::shell
