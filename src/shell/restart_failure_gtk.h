// The notice shown when a restart after an update could not start the new version; what it says
// comes from restart_failure_notice.
//
//   show_restart_failure(restart_failure_notice(relaunch(exe, argv), exe).detail);  // blocks until closed
#pragma once

#include <string>

namespace zephlane::shell {

// A modal error dialog of its own (the application's window is gone by then). GTK must be set up.
void show_restart_failure(const std::string& detail);

}  // namespace zephlane::shell
