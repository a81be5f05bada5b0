// The private session bus of a test entry of its own (tests/support/session_bus.sh with a
// configuration whose services folder the entry names in ZEPHLANE_TEST_BUS_SERVICES, and its
// policy folder in ZEPHLANE_TEST_BUS_POLICIES): a service the bus can start on demand, or a
// destination it refuses calls to, for as long as a test holds it.
//
//   BusService secrets(services, "org.freedesktop.secrets", program);  // the bus knows it now
//   DeniedDestination cut_off(policies, "org.freedesktop.secrets");     // AccessDenied from now on
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "local/local_fs_support.h"

namespace zephlane::testing {

// Makes the bus read its services folder again; the answer comes once it has.
inline void reload_bus_config() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReloadConfig", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  ASSERT_NE(reply, nullptr) << error->message;
  g_variant_unref(reply);
}

// A file in one of the bus's configuration folders while it lives; the bus reloads on each change.
class BusConfigFile {
 public:
  BusConfigFile(std::filesystem::path file, const std::string& text) : file_(std::move(file)) {
    write_file(file_, text);
    reload_bus_config();
  }
  ~BusConfigFile() {
    std::filesystem::remove(file_);
    reload_bus_config();
  }
  BusConfigFile(const BusConfigFile&) = delete;
  BusConfigFile& operator=(const BusConfigFile&) = delete;

 private:
  std::filesystem::path file_;
};

// A service file for `name` whose program is `program`, in the bus's services folder while it lives.
class BusService : BusConfigFile {
 public:
  BusService(const std::filesystem::path& services, const std::string& name,
             const std::filesystem::path& program)
      : BusConfigFile(services / (name + ".service"),
                      "[D-BUS Service]\nName=" + name + "\nExec=" + program.string() + "\n") {}
};

// A policy file in the bus's policy folder while it lives: every call to `name` is refused.
class DeniedDestination : BusConfigFile {
 public:
  DeniedDestination(const std::filesystem::path& policies, const std::string& name)
      : BusConfigFile(policies / (name + ".deny.conf"),
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig>\n  <policy context=\"default\">\n    <deny send_destination=\"" +
                          name + "\"/>\n  </policy>\n</busconfig>\n") {}
};

}  // namespace zephlane::testing
