// The notice shown when a restart after an update could not start the new version: the old one
// has been put back and runs on once the notice is closed.
//
//   show_restart_failure(relaunch(exe, argv).display());   // blocks until the notice is closed
#pragma once

#include <string>

namespace zephlane::shell {

// A modal error dialog of its own (the application's window is gone by then). GTK must be set up.
void show_restart_failure(const std::string& reason);

}  // namespace zephlane::shell
