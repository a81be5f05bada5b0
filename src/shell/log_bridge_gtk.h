// Routes the records of GLib, GTK and WebKit (g_log and structured logging) into our logger,
// under the targets of log_targets.h, so ZEPHLANE_LOG filters them like our own records.
#pragma once

namespace zephlane::shell {

// Installs the process's GLib log writer. Call once, after log::init_logging().
void install_glib_log_bridge();

}  // namespace zephlane::shell
