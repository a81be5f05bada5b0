#include "platform/desktop_notification.h"

#include <gio/gio.h>

#include "core/logging.h"

namespace zephlane::platform {
namespace {

constexpr const char* kLogTarget = "zephlane_lib::platform::desktop_notification";
// The message reaches a server still starting all the same: the bus holds it until the server
// takes its name. The limit only keeps a hung server from holding the call.
constexpr int kNotifyTimeoutMs = 5000;

void log_failure(const char* what, GError* error) {
  log::warn(kLogTarget, what, {{"error", error && error->message ? error->message : "unknown error"}});
  if (error) g_error_free(error);
}

void answered(GObject* bus, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error)) {
    g_variant_unref(reply);
    return;
  }
  log_failure("the notification was not shown", error);
}

}  // namespace

void show_desktop_notification(const DesktopNotification& notification) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    log_failure("no session bus for the notification", error);
    return;
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(notification.desktop_entry.c_str()));
  const char* no_actions[] = {nullptr};
  // Capabilities are not asked first: every server takes a body, and one without the "body"
  // capability drops it itself.
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susss^asa{sv}i)", notification.app_name.c_str(), 0u, notification.desktop_entry.c_str(),
                    notification.summary.c_str(), notification.body.c_str(), no_actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, answered, nullptr);
  g_object_unref(bus);
}

}  // namespace zephlane::platform
