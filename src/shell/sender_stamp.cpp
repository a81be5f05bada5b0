#include "shell/sender_stamp.h"

#include "core/uuid.h"

namespace zephlane::shell {

SenderStamp::SenderStamp() : SenderStamp(random_uuid_v4()) {}

std::string SenderStamp::top_frame_script() const {
  // The stamp is a UUID and a newline: nothing in it needs escaping inside a JS string.
  std::string stamp = stamp_.substr(0, stamp_.size() - 1);
  // A reference on the window keeps the handler's wrapper, and so the wrapped postMessage, alive.
  return "(() => {\n"
         "  const handler = window.webkit && window.webkit.messageHandlers &&"
         " window.webkit.messageHandlers.zephlane;\n"
         "  if (!handler) return;\n"
         "  const post = handler.postMessage.bind(handler);\n"
         "  const stamp = '" +
         stamp +
         "\\n';\n"
         "  Object.defineProperty(handler, 'postMessage', {\n"
         "    value: (message) => post(typeof message === 'string' ? stamp + message : message),\n"
         "  });\n"
         "  Object.defineProperty(window, '__zephlaneHandler', {value: handler});\n"
         "})();\n";
}

std::optional<std::string_view> SenderStamp::unstamp(std::string_view text) const {
  if (!text.starts_with(stamp_)) return std::nullopt;
  return text.substr(stamp_.size());
}

}  // namespace zephlane::shell
