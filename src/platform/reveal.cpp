#include "platform/reveal.h"

#include <gio/gio.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "core/error.h"
#include "core/logging.h"
#include "platform/paths.h"

namespace zephlane::platform {
namespace {

constexpr const char* kLogTarget = "zephlane_lib::platform::reveal";
// Long enough for a file manager that is started on demand, short enough that the command
// never hangs on a bus peer that does not answer.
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

bool show_items(GFile* item) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    log::debug(kLogTarget, "no session bus", {{"error", take_error(error)}});
    return false;
  }
  const GText uri(g_file_get_uri(item));
  const char* uris[] = {uri.get(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  if (!reply) {
    log::debug(kLogTarget, "no file manager answered", {{"error", take_error(error)}});
    return false;
  }
  g_variant_unref(reply);
  return true;
}

void open_parent(GFile* item) {
  // The root has no parent: then the root itself opens.
  GObjectPtr<GFile> parent(g_file_get_parent(item));
  const GText uri(g_file_get_uri(parent ? parent.get() : item));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
    log::warn(kLogTarget, "cannot open the folder", {{"uri", uri.get()}, {"error", take_error(error)}});
  }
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
