/*
 * Installs a GLib structured-log writer. It takes the domain and message out of each record and
 * forwards them with a mapped level and target.
 */
#include "shell/log_bridge_gtk.h"

#include <glib.h>

#include <string_view>

#include "core/logging.h"
#include "shell/log_targets.h"

namespace zephlane::shell {
namespace {

GLogWriterOutput write_record(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  std::string_view domain, message;
  for (gsize i = 0; i < n_fields; ++i) {
    std::string_view key = fields[i].key;
    auto text = [&] {
      const char* v = static_cast<const char*>(fields[i].value);
      // A negative length marks a NUL-terminated value; otherwise the value is exactly that many
      // bytes.
      return fields[i].length < 0 ? std::string_view(v)
                                  : std::string_view(v, static_cast<std::size_t>(fields[i].length));
    };
    if (key == "GLIB_DOMAIN") domain = text();
    if (key == "MESSAGE") message = text();
  }
  log::bridge(log_level_for_glib(level), log_target_for_domain(domain), message);
  // Reported as handled, so GLib writes nothing of its own.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_glib_log_bridge() {
  g_log_set_writer_func(write_record, nullptr, nullptr);
}

}  // namespace zephlane::shell
