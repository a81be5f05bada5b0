// A stand-in file manager for the end-to-end tests: owns org.freedesktop.FileManager1 on the
// session bus and appends the URIs of each ShowItems call to a file as one JSON line
// {"method", "uris"}, so a test can tell which item the app asked to reveal. Prints "READY" once
// the name is owned.
//
//   file_manager_service /tmp/revealed.jsonl
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "recording_service.h"

namespace {

const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  g_variant_get_child(parameters, 0, "as", &uris);
  std::string list;
  const char* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) list += (list.empty() ? "" : ", ") + json_text(uri);
  g_variant_iter_free(uris);
  append_record("{\"method\": " + json_text(method) + ", \"uris\": [" + list + "]}");
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  return run_recording_service(argc, argv, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               kIntrospection, on_call);
}
