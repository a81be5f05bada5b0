// SenderStamp: tells the app's own page from any other sender of a message. WebKit hands the
// shell a message without saying which frame or view sent it, so a script the shell injects into
// the top frame of its own origin only (never into a sub-frame, nor into a page of any other
// origin, even one sharing the view's message handler) makes that frame's postMessage put a
// secret stamp in front of each message. A message without the stamp came from elsewhere, and
// the bridge refuses it as it refuses a foreign page.
//
//   SenderStamp stamp;                                  // a fresh random secret
//   add_top_frame_script(stamp.top_frame_script(), {"zephlane://localhost/*"});
//   if (auto text = stamp.unstamp(message)) bridge.handle(view_uri, *text, reply);
//   else bridge.handle("", message, reply);            // refused: not the app's top frame
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephlane::shell {

class SenderStamp {
 public:
  SenderStamp();  // a random secret; throws AppError Io when no random bytes come
  explicit SenderStamp(std::string secret) : stamp_(std::move(secret) + "\n") {}

  // The script for the top frame, run before the page's own: wraps the "zephlane" handler's
  // postMessage so each text message goes out stamped. The secret stays in the closure.
  std::string top_frame_script() const;

  // The message without its stamp, or nothing when it does not start with it.
  std::optional<std::string_view> unstamp(std::string_view text) const;

 private:
  std::string stamp_;
};

}  // namespace zephlane::shell
