// SecretStore: the desktop's secret store (the Secret Service, through libsecret), holding one
// text per account name under the service "com.zephlane.desktop". The token store keeps each
// Google account's tokens in it. Every call fails cleanly (false / none) when no Secret Service
// answers, and the token store then falls back to files; only a removal reports its failure.
// Secrets are never logged.
//
//   auto secrets = platform::open_secret_store();
//   if (!secrets->store("google_oauth_token_v2:a@b.c", text)) { /* use the fallback file */ }
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zephlane::platform {

inline constexpr const char* kSecretService = "com.zephlane.desktop";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Creates the item or replaces its text; false when the store refused or is unreachable.
  virtual bool store(const std::string& account, const std::string& secret) = 0;
  // The item's text; none when missing or unreachable.
  virtual std::optional<std::string> read(const std::string& account) = 0;
  // Removes the item when there is one. Throws AppError Keyring with the store's reason when the
  // item stays (a locked keyring, a bus error), so no caller reports a removal that did not
  // happen. No Secret Service at all holds no item: that is no failure.
  virtual void remove(const std::string& account) = 0;
};

// The Secret Service store of the session bus.
std::shared_ptr<SecretStore> open_secret_store();

}  // namespace zephlane::platform
