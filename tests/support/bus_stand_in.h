// A desktop service on the session bus for a test (a file manager, a notification server): it owns
// a name, serves one object with one interface, records every call's parameters and answers each
// with an empty reply, or, made silent, keeps every call unanswered until it goes. It has a
// connection and a main loop of its own, so the call under test crosses the real bus.
//
//   BusStandIn silent("org.freedesktop.Notifications", "/org/freedesktop/Notifications", xml, false);
//   ASSERT_TRUE(silent.owns_name());  ...  silent.calls(1)
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zephlane::testing {

using VariantPtr = std::shared_ptr<GVariant>;

class BusStandIn {
 public:
  BusStandIn(std::string name, std::string path, std::string xml, bool answers = true)
      : name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)), answers_(answers) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ != State::Starting; });
  }
  ~BusStandIn() {
    if (loop_) g_main_context_invoke(context_, quit, loop_);
    thread_.join();
  }
  BusStandIn(const BusStandIn&) = delete;
  BusStandIn& operator=(const BusStandIn&) = delete;

  bool owns_name() const { return state_ == State::Serving; }
  // The parameters of the calls so far, once `count` came (or after 10 s).
  std::vector<VariantPtr> calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  enum class State { Starting, Serving, Failed };

  static gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  static void method_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<BusStandIn*>(self_ptr);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.emplace_back(g_variant_ref(parameters), g_variant_unref);
      self->changed_.notify_all();
    }
    if (self->answers_) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      self->unanswered_.push_back(invocation);
    }
  }

  void set_state(State state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    changed_.notify_all();
  }

  GVariant* call_bus(GDBusConnection* connection, const char* method, GVariant* args,
                     const GVariantType* type) {
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE, -1,
                                       nullptr, nullptr);
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_free(address);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable = {method_call, nullptr, nullptr, {}};
    guint registration =
        connection ? g_dbus_connection_register_object(connection, path_.c_str(), info->interfaces[0],
                                                       &vtable, this, nullptr, nullptr)
                   : 0;
    bool named = false;
    if (registration != 0) {
      // 4: do not queue; 1 in the answer: now the primary owner.
      if (GVariant* reply = call_bus(connection, "RequestName", g_variant_new("(su)", name_.c_str(), 4u),
                                     G_VARIANT_TYPE("(u)"))) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        named = code == 1;
        g_variant_unref(reply);
      }
    }
    if (error) g_error_free(error);
    if (named) {
      loop_ = g_main_loop_new(context_, FALSE);
      set_state(State::Serving);
      g_main_loop_run(loop_);
      for (GDBusMethodInvocation* invocation : unanswered_)
        g_dbus_method_invocation_return_value(invocation, nullptr);
      // Gone from the bus before the next test asks for the service.
      if (GVariant* reply =
              call_bus(connection, "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr)) {
        g_variant_unref(reply);
      }
      g_main_loop_unref(loop_);
    } else {
      set_state(State::Failed);
    }
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    g_dbus_node_info_unref(info);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  const std::string name_;
  const std::string path_;
  const std::string xml_;
  const bool answers_;
  std::vector<GDBusMethodInvocation*> unanswered_;  // its own thread only
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Starting;
  std::vector<VariantPtr> calls_;
};

}  // namespace zephlane::testing
