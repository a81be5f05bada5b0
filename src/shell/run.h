// The process entry of the desktop app: main() calls run() and returns what it returns.
//
// run() installs logging (GLib, GTK and WebKit records included), builds the application
// context on a thread with an 8 MiB stack, then runs the single-instance GTK application:
// the window "main" with the page, the core state, the tray. It returns the main loop's exit
// code, or does not return when start-up fails (the reason on standard error) or the page
// asked for a restart (the process executes its own file again, with the same arguments).
//
//   zephlane                 the app
//   zephlane --automation    the app, drivable by WebKitWebDriver
//   zephlane --version       prints the version and exits (the updater probes a new build so)
#pragma once

#include <string>

#include "shell/update_settings.h"

namespace zephlane::shell {

// What each executable is built with.
struct BuildSettings {
  std::string version;
  UpdateSettings update;
};

int run(int argc, char** argv, BuildSettings build);

}  // namespace zephlane::shell
