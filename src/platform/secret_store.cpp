#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <mutex>
#include <string_view>

#include "core/error.h"
#include "core/logging.h"

namespace zephlane::platform {
namespace {

constexpr const char* kLog = "zephlane_lib::platform::secret_store";
constexpr const char* kLockedKeyringText =
    "Kho bảo mật đang khóa nên chưa xóa được thông tin đăng nhập; hãy mở khóa rồi thử lại.";
constexpr const char* kRefusedPrefix = "Kho bảo mật không cho xóa thông tin đăng nhập: ";

const SecretSchema* schema() {
  static const SecretSchema s = {"com.zephlane.desktop.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, {}}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Logs the failure's kind only: an error text never carries the secret, but stay terse anyway.
void note_failure(const char* what, const std::string& account, GError* error) {
  if (!error) return;
  log::debug(kLog, what, {{"account", account}, {"error", error->message ? error->message : ""}});
  g_error_free(error);
}

// The call waited for an answer that never came (a start on demand the bus gave up on, a service
// that does not answer): each further call would wait as long.
bool waited_in_vain(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// After a call waited in vain, the calls of the next half minute count as unanswered at once, so
// one sign-out waits for the bus once rather than once per item it touches.
constexpr std::chrono::seconds kQuietAfterTimeout{30};

// A cancellable that a stop request cancels, for the calls that must end when their caller stops.
class Cancellation {
 public:
  explicit Cancellation(std::stop_token stop) : on_stop_(std::move(stop), Cancel{cancellable_.get()}) {}
  GCancellable* get() const { return cancellable_.get(); }

 private:
  struct Unref {
    void operator()(GCancellable* c) const { g_object_unref(c); }
  };
  struct Cancel {
    GCancellable* cancellable;
    void operator()() const { g_cancellable_cancel(cancellable); }
  };
  // Declared first: freed only after the callback that may cancel it is gone.
  std::unique_ptr<GCancellable, Unref> cancellable_{g_cancellable_new()};
  std::stop_callback<Cancel> on_stop_;
};

class LibsecretStore final : public SecretStore {
 public:
  SecretWrite store(const std::string& account, const std::string& secret) override {
    if (quiet()) return SecretWrite::Unreachable;
    GError* error = nullptr;
    const std::string label = "Zephlane: " + account;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   secret.c_str(), nullptr, &error, "service", kSecretService,
                                                   "account", account.c_str(), nullptr);
    if (ok) return SecretWrite::Stored;
    // Without an error it answered and kept nothing (an unlock prompt dismissed).
    const bool unreachable = error && classify_secret_failure(error) == SecretFailure::Unreachable;
    failed("secret store write failed", account, error);
    return unreachable ? SecretWrite::Unreachable : SecretWrite::Refused;
  }

  SecretRead read(const std::string& account) override {
    if (quiet()) return {.reach = SecretReach::Unreachable};
    // A search rather than a lookup: a lookup reads an item left locked as no item at all.
    GError* error = nullptr;
    GList* items = search(account, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    if (error) {
      const SecretFailure failure = classify_secret_failure(error);
      failed("secret store read failed", account, error);
      if (failure == SecretFailure::Unreachable) return {.reach = SecretReach::Unreachable};
      return {.reach = failure == SecretFailure::Gone ? SecretReach::Answered : SecretReach::Unreadable};
    }
    SecretRead out;
    if (items) {
      auto* item = static_cast<SecretItem*>(items->data);
      SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
      const gchar* text = value ? secret_value_get_text(value) : nullptr;
      if (text) {
        out.secret = text;
      } else {
        log::debug(kLog, "secret store item stays unread", {{"account", account}});
        out.reach = SecretReach::Unreadable;
      }
      if (value) secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

  SecretRemoval remove(const std::string& account, Unlock unlock, std::stop_token stop) override {
    if (quiet()) return SecretRemoval::Unreachable;
    const Cancellation cancellation(std::move(stop));
    // Clearing alone never prompts: when asked to, the search unlocks a locked item first, as a
    // read does.
    GError* error = nullptr;
    int flags = SECRET_SEARCH_ALL;
    if (unlock == Unlock::Ask) flags |= SECRET_SEARCH_UNLOCK;
    GList* items = search(account, flags, cancellation.get(), &error);
    if (error) {
      const SecretFailure failure = classify_secret_failure(error);
      const std::string reason = error->message ? error->message : "";
      failed("secret store search failed", account, error);
      switch (failure) {
        case SecretFailure::Unreachable:
          return SecretRemoval::Unreachable;
        case SecretFailure::Gone:
          return SecretRemoval::Removed;
        case SecretFailure::Locked:
          throw_locked(account);
        case SecretFailure::Refused:
          throw AppError::keyring(kRefusedPrefix + reason);
      }
    }

    bool locked = false;
    std::optional<std::string> refused;
    bool lost = false;
    for (GList* at = items; at; at = at->next) {
      auto* item = static_cast<SecretItem*>(at->data);
      if (secret_item_get_locked(item)) {
        locked = true;  // the user declined, no prompt could show, or none was asked for
        continue;
      }
      if (secret_item_delete_sync(item, cancellation.get(), &error)) continue;
      switch (classify_secret_failure(error)) {
        case SecretFailure::Gone:  // deleted meanwhile
          break;
        case SecretFailure::Locked:  // the item's own view of its lock was stale
          locked = true;
          break;
        case SecretFailure::Unreachable:
          lost = true;
          break;
        case SecretFailure::Refused:
          refused = error->message ? error->message : "";
          break;
      }
      failed("secret store delete failed", account, error);
      error = nullptr;
    }
    g_list_free_full(items, g_object_unref);
    if (locked) throw_locked(account);
    if (refused) throw AppError::keyring(kRefusedPrefix + *refused);
    return lost ? SecretRemoval::Unreachable : SecretRemoval::Removed;
  }

  bool answers(std::stop_token stop) override {
    if (quiet()) return false;
    const Cancellation cancellation(std::move(stop));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellation.get(), &error);
    if (!bus) {
      failed("session bus unreachable", "", error);
      return false;
    }
    // Any answer of the service's own, an error included, tells it runs.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, cancellation.get(), &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return true;
    }
    const bool answered = classify_secret_failure(error) != SecretFailure::Unreachable;
    failed("secret store does not answer", "", error);
    return answered;
  }

 private:
  static GList* search(const std::string& account, int flags, GCancellable* cancellable, GError** error) {
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", kSecretService, "account", account.c_str(), nullptr);
    GList* items = secret_service_search_sync(nullptr, schema(), attributes,
                                              static_cast<SecretSearchFlags>(flags), cancellable, error);
    g_hash_table_unref(attributes);
    return items;
  }

  [[noreturn]] static void throw_locked(const std::string& account) {
    log::debug(kLog, "secret store item stays locked", {{"account", account}});
    throw AppError::keyring(kLockedKeyringText);
  }

  bool quiet() {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::now() < quiet_until_;
  }

  // Notes a failed call (none: it worked) and frees its error.
  void failed(const char* what, const std::string& account, GError* error) {
    if (error && waited_in_vain(error)) {
      std::lock_guard lock(mutex_);
      quiet_until_ = std::chrono::steady_clock::now() + kQuietAfterTimeout;
    }
    note_failure(what, account, error);
  }

  std::mutex mutex_;
  std::chrono::steady_clock::time_point quiet_until_{};
};

// The D-Bus errors a service sends about its own objects and calls; every other error of that
// list (no service, no reply, a start that failed, a policy's refusal) comes from the bus.
bool sent_by_a_service(gint code) {
  switch (code) {
    case G_DBUS_ERROR_FAILED:
    case G_DBUS_ERROR_INVALID_ARGS:
    case G_DBUS_ERROR_NOT_SUPPORTED:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_PROPERTY:
    case G_DBUS_ERROR_PROPERTY_READ_ONLY:
    case G_DBUS_ERROR_INVALID_SIGNATURE:
    case G_DBUS_ERROR_OBJECT_PATH_IN_USE:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_FILE_EXISTS:
    case G_DBUS_ERROR_IO_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

SecretFailure classify_secret_failure(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED) return SecretFailure::Locked;
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return SecretFailure::Gone;
    return SecretFailure::Refused;
  }
  if (error->domain == G_DBUS_ERROR) {
    if (error->code == G_DBUS_ERROR_UNKNOWN_OBJECT) return SecretFailure::Gone;
    return sent_by_a_service(error->code) ? SecretFailure::Refused : SecretFailure::Unreachable;
  }
  // A name GIO does not know: only the Secret Service's own namespaces are its answers; an
  // activation's (systemd's units), or any other, means the call never got to it.
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    const std::string_view remote = name ? name : "";
    const bool own =
        remote.starts_with("org.freedesktop.Secret.") || remote.starts_with("org.gnome.keyring.");
    g_free(name);
    return own ? SecretFailure::Refused : SecretFailure::Unreachable;
  }
  // Local failures: no bus, a closed connection, a time-out, a cancelled call.
  return SecretFailure::Unreachable;
}

std::shared_ptr<SecretStore> open_secret_store() {
  // libsecret's own D-Bus error names read as its domain only once it has registered them.
  (void)SECRET_ERROR;
  return std::make_shared<LibsecretStore>();
}

}  // namespace zephlane::platform
