// A stand-in file manager for the end-to-end tests: owns org.freedesktop.FileManager1 on the
// session bus and appends the URIs of each ShowItems call to a file as one JSON line
// {"method", "uris"}, so a test can tell which item the app asked to reveal. Prints "READY" once
// the name is owned.
//
//   file_manager_service /tmp/revealed.jsonl
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "json_text.h"

namespace {

const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

std::string output_path;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  g_variant_get_child(parameters, 0, "as", &uris);
  std::string list;
  const char* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) list += (list.empty() ? "" : ", ") + json_text(uri);
  g_variant_iter_free(uris);
  if (FILE* f = std::fopen(output_path.c_str(), "a")) {
    std::fprintf(f, "{\"method\": %s, \"uris\": [%s]}\n", json_text(method).c_str(), list.c_str());
    std::fclose(f);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  output_path = argv[1];
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, gpointer data) {
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                          static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable, nullptr,
                                          nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("READY\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) { std::exit(1); }, node, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
