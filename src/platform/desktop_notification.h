// Shows a notification on the desktop through the freedesktop Notifications service on the
// session bus; the shell sends the web view's own notifications (the page's queue-finished notice)
// here. The call goes out without waiting for its answer, which is awaited for 5 s at most, so a
// notification server that never answers leaves no call pending; one the bus is still starting
// gets the message all the same, as the bus holds it until the server takes its name. The answer
// is taken on the calling thread's default main context; a failure is only logged.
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
