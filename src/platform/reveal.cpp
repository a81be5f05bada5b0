#include "shell/reveal_gtk.h"

#include <gio/gio.h>

#include <string>

#include "core/logging.h"

namespace zephlane::shell {
namespace {

constexpr const char* kLogTarget = "zephlane_lib::shell::reveal";

void open_parent(const std::filesystem::path& path) {
  GFile* parent = g_file_new_for_path(path.parent_path().c_str());
  char* uri = g_file_get_uri(parent);
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          log::warn(kLogTarget, "cannot open the folder", {{"error", error->message}});
          g_error_free(error);
        }
      },
      nullptr);
  g_free(uri);
  g_object_unref(parent);
}

}  // namespace

void reveal_in_file_manager(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  const char* uris[] = {uri, nullptr};
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    log::debug(kLogTarget, "no session bus", {{"error", error->message}});
    g_error_free(error);
    open_parent(path);
  } else {
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* target = static_cast<std::filesystem::path*>(data);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) {
            g_variant_unref(reply);
          } else {
            log::debug(kLogTarget, "file manager did not answer", {{"error", error->message}});
            g_error_free(error);
            open_parent(*target);
          }
          delete target;
        },
        new std::filesystem::path(path));
    g_object_unref(bus);
  }
  g_free(uri);
  g_object_unref(file);
}

}  // namespace zephlane::shell
