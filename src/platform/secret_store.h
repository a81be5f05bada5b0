// SecretStore: the desktop's secret store (the Secret Service, through libsecret), holding one
// text per account name under the service "com.zephlane.desktop". The token store keeps each
// Google account's tokens in it, through a SecretWorker (secret_worker.h), which bounds how long
// anyone waits for these calls: the calls themselves block for as long as the keyring takes (its
// own unlock and confirmation dialogs included) and end early only when their stop token asks.
// Every call fails cleanly when no Secret Service answers and says so, apart from a refusal or a
// missing item: an item kept while one answered may still be there. A failure counts as "no
// answer" unless the Secret Service itself sent it, whatever the error's name (a start on demand
// that failed or timed out, a bus policy that forbids the call, a lost connection). A removal
// counts only where a search afterwards finds no item: a keyring may ask to confirm a deletion and
// reports a dismissed confirmation as success. Secrets are never logged.
//
//   auto secrets = platform::open_secret_store();
//   if (secrets->store("google_oauth_token_v2:a@b.c", text) != platform::SecretWrite::Stored) {
//     /* use the fallback file */
//   }
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

typedef struct _GError GError;

namespace zephlane::platform {

inline constexpr const char* kSecretService = "com.zephlane.desktop";
// How long anyone waits for a Secret Service call before counting it as not reached (it goes on).
inline constexpr std::chrono::milliseconds kSecretServiceBound{3000};

// What a write did.
enum class SecretWrite {
  Stored,
  Unreachable,  // no Secret Service answered: an item kept before may still hold an older text
  Refused,      // it answered and kept nothing (still locked, or a failure of its own)
};

// How far a read got.
enum class SecretReach {
  Answered,     // the item's text, or there is no item
  Unreadable,   // it answered but the item stays out of reach: still locked, or a failure of its own
  Unreachable,  // no Secret Service answered
};

struct SecretRead {
  std::optional<std::string> secret;  // only when answered and there is an item
  SecretReach reach = SecretReach::Answered;
};

// What a removal found out.
enum class SecretRemoval {
  Removed,      // a search afterwards finds no item
  Unreachable,  // no Secret Service answered: an item kept while one answered may still be there
  Stayed,       // it answered and the item is still there: a confirmation of the deletion dismissed
};

// What a question of the store's own found out.
enum class SecretProbe {
  Answered,  // the Secret Service's own code answered (an error it sent included)
  NoAnswer,  // it waited in vain: a service that hangs, or one the bus could not start in time
  Absent,    // failed at once: no Secret Service, no bus, a policy's refusal
};

// Whether a call may prompt: Ask lets the keyring ask to unlock it and to confirm a deletion; Never
// shows nothing: a locked keyring keeps its items as they are, and a prompt the keyring asks for is
// dismissed at once.
enum class Unlock { Ask, Never };

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Creates the item or replaces its text. With Unlock::Never a locked keyring refuses.
  virtual SecretWrite store(const std::string& account, const std::string& secret, Unlock unlock,
                            std::stop_token stop) = 0;
  // The item's text. A locked keyring asks the user to unlock.
  virtual SecretRead read(const std::string& account, std::stop_token stop) = 0;
  // Removes the item when there is one; with Unlock::Ask a locked keyring asks the user first,
  // and the keyring may ask to confirm the deletion. Throws AppError Keyring when the store answered
  // and the item stays: still locked (the user declined, no prompt could show, or none was asked
  // for) or the deletion refused, so no caller reports a removal that did not happen.
  virtual SecretRemoval remove(const std::string& account, Unlock unlock, std::stop_token stop) = 0;
  // Asks the service a question only its own code answers (a hung one's bus connection still
  // answers a Ping); never prompts.
  virtual SecretProbe probe(std::stop_token stop) = 0;

  SecretWrite store(const std::string& account, const std::string& secret) {
    return store(account, secret, Unlock::Ask, {});
  }
  SecretRead read(const std::string& account) { return read(account, {}); }
};

// The Secret Service store of the session bus.
std::shared_ptr<SecretStore> open_secret_store();

// How a failed Secret Service call is read from its error.
enum class SecretFailure {
  Unreachable,  // not sent by the Secret Service: nothing answered, or the call never got there
  Gone,         // the item (or object) named no longer exists
  Locked,       // the item is locked
  Refused,      // any other failure the Secret Service sent
};
SecretFailure classify_secret_failure(const GError* error);

}  // namespace zephlane::platform
