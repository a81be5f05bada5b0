#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <mutex>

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

// None answered: no service on the bus, a start on demand that failed or that the bus gave up
// on, or a call left without an answer. Like a read, a removal then finds nothing.
bool unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    return error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_CLOSED ||
           error->code == G_IO_ERROR_CONNECTION_CLOSED;
  }
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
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

class LibsecretStore final : public SecretStore {
 public:
  bool store(const std::string& account, const std::string& secret) override {
    if (quiet()) return false;
    GError* error = nullptr;
    const std::string label = "Zephlane: " + account;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "service", kSecretService,
                                             "account", account.c_str(), nullptr);
    failed("secret store write failed", account, error);
    return ok;
  }

  std::optional<std::string> read(const std::string& account) override {
    if (quiet()) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", kSecretService,
                                                "account", account.c_str(), nullptr);
    failed("secret store read failed", account, error);
    if (!secret) return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  SecretRemoval remove(const std::string& account) override {
    if (quiet()) return SecretRemoval::Unreachable;
    // Clearing alone never prompts: the search asks the desktop to unlock a locked item first,
    // as a read does.
    GError* error = nullptr;
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", kSecretService, "account", account.c_str(), nullptr);
    GList* items = secret_service_search_sync(
        nullptr, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
      if (auto reason = answered_reason("secret store search failed", account, error)) {
        throw AppError::keyring(kRefusedPrefix + *reason);
      }
      return SecretRemoval::Unreachable;
    }

    bool locked = false;
    std::optional<std::string> refused;
    bool lost = false;
    for (GList* at = items; at; at = at->next) {
      auto* item = static_cast<SecretItem*>(at->data);
      if (secret_item_get_locked(item)) {
        locked = true;  // the user declined, or no prompt could show
        continue;
      }
      if (secret_item_delete_sync(item, nullptr, &error)) continue;
      // The item's own view of its lock can be stale; the store's answer is not.
      if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        g_error_free(error);
        error = nullptr;
        locked = true;
        continue;
      }
      if (auto reason = answered_reason("secret store delete failed", account, error)) {
        refused = std::move(reason);
      } else {
        lost = true;
      }
      error = nullptr;
    }
    g_list_free_full(items, g_object_unref);
    if (locked) {
      log::debug(kLog, "secret store item stays locked", {{"account", account}});
      throw AppError::keyring(kLockedKeyringText);
    }
    if (refused) throw AppError::keyring(kRefusedPrefix + *refused);
    return lost ? SecretRemoval::Unreachable : SecretRemoval::Removed;
  }

 private:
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

  // The store's reason for a failed call (the error is freed), or none when none answered.
  std::optional<std::string> answered_reason(const char* what, const std::string& account, GError* error) {
    std::optional<std::string> reason;
    if (!unreachable(error) && session_bus_reachable()) reason = error->message ? error->message : "";
    failed(what, account, error);
    return reason;
  }

  static bool session_bus_reachable() {
    GError* bus_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (bus_error) g_error_free(bus_error);
    if (!bus) return false;
    g_object_unref(bus);
    return true;
  }

  std::mutex mutex_;
  std::chrono::steady_clock::time_point quiet_until_{};
};

}  // namespace

std::shared_ptr<SecretStore> open_secret_store() {
  return std::make_shared<LibsecretStore>();
}

}  // namespace zephlane::platform
