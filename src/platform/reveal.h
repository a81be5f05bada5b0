// Shows a local file or folder selected in the desktop's file manager, for the transfers view's
// "show in folder". The path is resolved first (absolute, links followed, "." and ".." gone), so a
// link reveals its target; the resolved item then goes to the freedesktop FileManager1 ShowItems
// call on the session bus. When no file manager is there (none owns the name and none can be
// started), its parent folder opens with GIO's default handler instead, and so it does when the
// call fails (a file manager whose start on demand fails) or goes unanswered for 5 s (one that
// never takes its name, or never answers); that outcome arrives later, on the calling thread's
// default main context (the app's main loop), and the folder then opens on a thread of its own.
// Neither waits for the file manager.
//
//   platform::reveal_in_folder("/home/me/Downloads/report.pdf");  // throws AppError Io
#pragma once

#include <string>

namespace zephlane::platform {

// Throws AppError Io with the system error when the path cannot be resolved; what happens
// after that is only logged.
void reveal_in_folder(const std::string& path);

}  // namespace zephlane::platform
