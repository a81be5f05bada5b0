#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include "core/error.h"
#include "core/logging.h"

namespace zephlane::platform {
namespace {

constexpr const char* kLog = "zephlane_lib::platform::secret_store";
constexpr const char* kLockedKeyringText =
    "Kho bảo mật đang khóa nên chưa xóa được thông tin đăng nhập; hãy mở khóa rồi thử lại.";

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

class LibsecretStore final : public SecretStore {
 public:
  bool store(const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    const std::string label = "Zephlane: " + account;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "service", kSecretService,
                                             "account", account.c_str(), nullptr);
    note_failure("secret store write failed", account, error);
    return ok;
  }

  std::optional<std::string> read(const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", kSecretService,
                                                "account", account.c_str(), nullptr);
    note_failure("secret store read failed", account, error);
    if (!secret) return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  void remove(const std::string& account) override {
    GError* error = nullptr;
    // Clearing asks the desktop to unlock a locked keyring first.
    const gboolean cleared = secret_password_clear_sync(schema(), nullptr, &error, "service", kSecretService,
                                                        "account", account.c_str(), nullptr);
    if (error) return fail_unless_no_service("secret store delete failed", account, error);
    if (cleared) return;
    // Nothing cleared: either nothing was there, or the keyring stayed locked.
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", kSecretService, "account", account.c_str(), nullptr);
    GList* held =
        secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return fail_unless_no_service("secret store search failed", account, error);
    const bool stays = held != nullptr;
    g_list_free_full(held, g_object_unref);
    if (stays) {
      log::debug(kLog, "secret store item stays locked", {{"account", account}});
      throw AppError::keyring(kLockedKeyringText);
    }
  }

 private:
  // No session bus, or no Secret Service on it: no item can be there, as a read finds none.
  static bool no_secret_service(const GError* error) {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      return true;
    }
    GError* bus_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (bus_error) g_error_free(bus_error);
    if (!bus) return true;
    g_object_unref(bus);
    return false;
  }

  // Throws AppError Keyring with the store's reason, unless no Secret Service answers at all.
  static void fail_unless_no_service(const char* what, const std::string& account, GError* error) {
    if (no_secret_service(error)) {
      g_error_free(error);
      return;
    }
    const std::string reason = error->message ? error->message : "";
    note_failure(what, account, error);
    throw AppError::keyring(reason);
  }
};

}  // namespace

std::shared_ptr<SecretStore> open_secret_store() {
  return std::make_shared<LibsecretStore>();
}

}  // namespace zephlane::platform
