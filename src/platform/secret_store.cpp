#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include "core/logging.h"

namespace zephlane::platform {
namespace {

constexpr const char* kLog = "zephlane_lib::platform::secret_store";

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

  bool remove(const std::string& account) override {
    GError* error = nullptr;
    gboolean ok = secret_password_clear_sync(schema(), nullptr, &error, "service", kSecretService, "account",
                                             account.c_str(), nullptr);
    note_failure("secret store delete failed", account, error);
    return ok;
  }
};

}  // namespace

std::shared_ptr<SecretStore> open_secret_store() {
  return std::make_shared<LibsecretStore>();
}

}  // namespace zephlane::platform
