#include "platform/reveal.h"

#include <gio/gio.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/error.h"
#include "core/logging.h"
#include "platform/own_environment.h"
#include "platform/paths.h"

namespace zephlane::platform {
namespace {

constexpr const char* kLogTarget = "zephlane_lib::platform::reveal";
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
// Only the bus itself is asked, never the file manager, and it answers at once.
constexpr int kBusQueryTimeoutMs = 2000;
// Plenty for a file manager to start and answer.
constexpr int kShowItemsTimeoutMs = 5000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeText {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeText>;

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Whether a file manager owns its name on the bus, or the bus can start one.
bool file_manager_on_bus(GDBusConnection* bus) {
  auto ask = [bus](const char* method, GVariant* args, const GVariantType* type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args, type,
        G_DBUS_CALL_FLAGS_NONE, kBusQueryTimeoutMs, nullptr, &error);
    if (!reply)
      log::debug(kLogTarget, "the bus did not answer", {{"method", method}, {"error", take_error(error)}});
    return reply;
  };
  bool found = false;
  if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", kFileManagerName), G_VARIANT_TYPE("(b)"))) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    found = has_owner;
  }
  if (found) return true;
  if (GVariant* names = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (!found && g_variant_iter_loop(iter, "&s", &name))
      found = std::string_view(name) == kFileManagerName;
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  return found;
}

void open_parent(GFile* item) {
  // The root has no parent: then the root itself opens.
  GObjectPtr<GFile> parent(g_file_get_parent(item));
  const GText uri(g_file_get_uri(parent ? parent.get() : item));
  GAppLaunchContext* context = launch_context();
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), context, &error)) {
    log::warn(kLogTarget, "cannot open the folder", {{"uri", uri.get()}, {"error", take_error(error)}});
  }
  g_object_unref(context);
}

// The file manager's answer, or the bus's when the file manager could not be started (a stale
// service file), or the time-out of one that never answered: an error opens the parent folder
// instead.
void shown(GObject* bus, GAsyncResult* result, gpointer data) {
  GObjectPtr<GFile> item(static_cast<GFile*>(data));
  GError* error = nullptr;
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error)) {
    g_variant_unref(reply);
    return;
  }
  log::debug(kLogTarget, "ShowItems failed; opening the folder", {{"error", take_error(error)}});
  // Not on the main loop: finding the folder's handler reads the folder, which on a slow or hung
  // network mount takes as long as the mount does. A reveal's own fallback runs on its caller's
  // thread, never the main loop's.
  // Thrown out of this GLib callback, a thread that cannot start (the thread limit) would end the app.
  try {
    std::thread([item = std::move(item)] { open_parent(item.get()); }).detach();
  } catch (const std::system_error& e) {
    log::warn(kLogTarget, "cannot open the folder: no thread for it", {{"error", e.what()}});
  }
}

// Hands ShowItems to the file manager and returns without waiting for its answer, so a file
// manager that is slow to start or never answers holds nothing up. The answer is taken on the
// caller's thread-default main context (in the app, the main loop). The limit is ours: a stock
// bus gives up on a start on demand only after minutes, and never on a file manager that took
// the call and does not answer.
bool show_items(GFile* item) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    log::debug(kLogTarget, "no session bus", {{"error", take_error(error)}});
    return false;
  }
  if (!file_manager_on_bus(bus.get())) {
    log::debug(kLogTarget, "no file manager on the session bus");
    return false;
  }
  const GText uri(g_file_get_uri(item));
  const char* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(bus.get(), kFileManagerName, "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, shown,
                         g_object_ref(item));
  return true;
}

}  // namespace

void reveal_in_folder(const std::string& path) {
  require_no_nul(path);
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) throw AppError::io_errno(errno);
  GObjectPtr<GFile> item(g_file_new_for_path(resolved.get()));
  if (!show_items(item.get())) open_parent(item.get());
}

}  // namespace zephlane::platform
