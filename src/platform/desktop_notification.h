// Shows a notification on the desktop through the freedesktop Notifications service on the
// session bus; the shell sends the web view's own notifications (the page's queue-finished notice)
// here. The call goes out without waiting for its answer and with no time limit of its own, so a
// notification daemon that the bus starts on demand, or one still busy with its own start, shows
// it all the same. The answer is taken on the calling thread's default main context; a failure is
// only logged.
//
//   platform::show_desktop_notification({"Zephlane", "com.zephlane.desktop", "Title", "Body"});
#pragma once

#include <string>

namespace zephlane::platform {

struct DesktopNotification {
  std::string app_name;
  // The desktop entry's id, which is also the name of the app's icon in the icon theme.
  std::string desktop_entry;
  std::string summary;
  std::string body;
};

void show_desktop_notification(const DesktopNotification& notification);

}  // namespace zephlane::platform
