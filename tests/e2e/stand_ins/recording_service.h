// What the stand-in desktop services of the end-to-end tests share: each owns one name on the
// session bus, serves one interface there, appends what it is asked to a file as JSON lines for
// the test to read, and prints "READY" once the name is owned.
//
//   int main(int argc, char** argv) {
//     return run_recording_service(argc, argv, "org.example.Name", "/org/example/Name", kXml, on_call);
//   }
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// JSON string literal of a UTF-8 text. Bytes above 0x7f pass through unescaped, so Vietnamese
// texts stay readable in the records.
inline std::string json_text(const char* text) {
  gchar* escaped = g_strescape(text,
                               "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
                               "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f"
                               "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"
                               "\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf"
                               "\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf"
                               "\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf"
                               "\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef"
                               "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff");
  std::string out = std::string("\"") + escaped + "\"";
  g_free(escaped);
  return out;
}

// The file named on the command line.
inline std::string& record_path() {
  static std::string path;
  return path;
}

inline void append_record(const std::string& line) {
  if (FILE* f = std::fopen(record_path().c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

inline int run_recording_service(int argc, char** argv, const char* bus_name, const char* object_path,
                                 const char* introspection, GDBusInterfaceMethodCallFunc on_call) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  record_path() = argv[1];
  struct Service {
    GDBusNodeInfo* node;
    GDBusInterfaceVTable vtable;
    const char* object_path;
  };
  static Service service{
      g_dbus_node_info_new_for_xml(introspection, nullptr), {on_call, nullptr, nullptr, {}}, object_path};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, bus_name, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, gpointer) {
        g_dbus_connection_register_object(bus, service.object_path, service.node->interfaces[0],
                                          &service.vtable, nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("READY\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) { std::exit(1); }, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
