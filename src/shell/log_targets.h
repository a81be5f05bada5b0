// How records of GLib, GTK and WebKit are named in our log: their log domain becomes a
// lower-case target ("Gtk" -> "gtk", "GLib-GIO" -> "glib::gio", any "WebKit..." -> "webkit"),
// so a filter such as ZEPHLANE_LOG=gtk=debug,glib=warn selects them like our own modules.
#pragma once

#include <string>
#include <string_view>

#include "core/logging.h"

namespace zephlane::shell {

std::string log_target_for_domain(std::string_view domain);

// GLib's levels: 1<<2 error, 1<<3 critical, 1<<4 warning, 1<<5 message, 1<<6 info, 1<<7 debug.
log::Level log_level_for_glib(unsigned glib_level_flags);

}  // namespace zephlane::shell
