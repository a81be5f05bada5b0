// A stand-in desktop notification service for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus and appends each notification it is asked to
// show to a file as one JSON line {"app", "summary", "body"}, so a test can read what a person
// would have seen. Prints "READY" once the name is owned. Given a number of milliseconds, it holds
// its first answer that long, as a daemon still busy with its own start does.
//
//   notification_service /tmp/shown.jsonl [FIRST_ANSWER_DELAY_MS]
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "recording_service.h"

namespace {

const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

guint32 next_id = 1;
gulong first_answer_delay_ms = 0;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  g_usleep(first_answer_delay_ms * 1000);
  first_answer_delay_ms = 0;
  if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 1, "u", &replaces);
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    append_record("{\"app\": " + json_text(app) + ", \"summary\": " + json_text(summary) +
                  ", \"body\": " + json_text(body) + "}");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    first_answer_delay_ms = std::strtoul(argv[2], nullptr, 10);
    argc = 2;
  }
  return run_recording_service(argc, argv, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               kIntrospection, on_call);
}
