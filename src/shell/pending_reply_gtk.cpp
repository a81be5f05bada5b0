#include "shell/pending_reply_gtk.h"

#include <webkit2/webkit2.h>

#include "platform/heap_trim.h"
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

void PendingReply::ok(const Json& value) {
  send(ok_reply(value));
}
void PendingReply::error(const std::string& text) {
  send(error_reply(text));
}

namespace {

// Replies above this size leave megabytes freed behind them once their caller lets go.
constexpr std::size_t kLargeReplyBytes = 1 << 20;

}  // namespace

void PendingReply::send(const std::string& text) {
  if (sent_) return;
  sent_ = true;
  JSCValue* value = jsc_value_new_string(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  if (text.size() >= kLargeReplyBytes) {
    // On the next idle turn, when the answer's JSON and text are gone.
    g_idle_add_once([](gpointer) { platform::release_free_heap(); }, nullptr);
  }
}

}  // namespace zephlane::shell
