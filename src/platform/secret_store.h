// SecretStore: the desktop's secret store (the Secret Service, through libsecret), holding one
// text per account name under the service "com.zephlane.desktop". The token store keeps each
// Google account's tokens in it. Every call fails cleanly (false / none) when no Secret Service
// answers, and the token store then falls back to files; only a removal reports why an item
// stays. After a call that waited in vain for an answer, the calls of the next half minute fail
// at once instead of waiting again. Secrets are never logged.
//
//   auto secrets = platform::open_secret_store();
//   if (!secrets->store("google_oauth_token_v2:a@b.c", text)) { /* use the fallback file */ }
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zephlane::platform {

inline constexpr const char* kSecretService = "com.zephlane.desktop";

// What a removal found out.
enum class SecretRemoval {
  Removed,      // the item is gone, or there was none
  Unreachable,  // no Secret Service answered (none on the bus, a start on demand that failed or
                // timed out, no reply): an item kept while one answered may still be there
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Creates the item or replaces its text; false when the store refused or is unreachable.
  virtual bool store(const std::string& account, const std::string& secret) = 0;
  // The item's text; none when missing or unreachable. A locked keyring asks the user to unlock.
  virtual std::optional<std::string> read(const std::string& account) = 0;
  // Removes the item when there is one, asking the user to unlock a locked keyring first. Throws
  // AppError Keyring when the store answered and the item stays: still locked (the user declined,
  // or no prompt could show) or the deletion refused, so no caller reports a removal that did
  // not happen.
  virtual SecretRemoval remove(const std::string& account) = 0;
};

// The Secret Service store of the session bus.
std::shared_ptr<SecretStore> open_secret_store();

}  // namespace zephlane::platform
