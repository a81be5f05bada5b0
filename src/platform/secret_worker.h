// SecretWorker: the one road to the Secret Service. Its calls run one at a time, in the order they
// were made, on the worker's own thread, so a keyring that answers late, or waits on its own unlock
// or confirmation dialog, holds that thread and never a caller: a caller waits for its call at most
// the bound, and not at all while an earlier call is past its bound. A call past its bound is not
// lost: it runs to its end, its effect stands and dialogs it opened stay open for the user, and the
// caller goes on as if the keyring was not reached (its result is none). A read that nobody waits
// for any more by the time its turn comes is skipped. After a call that got no answer in time and
// then none at all, the idle worker keeps asking the service a question of its own (a call that
// hung past the bus's limit brings no late answer). Once a call or such a question gets the
// service's answer after calls went without one, the worker says so (`on_answering_again`), so that
// its owner can catch up on what the keyring missed meanwhile.
//
//   SecretWorker keyring(platform::open_secret_store());
//   keyring.on_answering_again([&] { wake_catch_up(); });
//   std::optional<SecretWrite> written = keyring.store(account, text, Unlock::Ask);
//   if (written != SecretWrite::Stored) { /* not reached yet: the fallback file */ }
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/secret_store.h"

namespace zephlane::platform {

class SecretWorker {
 public:
  // A null store answers nothing, as a desktop without a Secret Service.
  explicit SecretWorker(std::shared_ptr<SecretStore> secrets,
                        std::chrono::milliseconds bound = kSecretServiceBound);
  // The call in flight is stopped (a dialog it opened is dismissed); calls not started are dropped.
  ~SecretWorker();
  SecretWorker(const SecretWorker&) = delete;
  SecretWorker& operator=(const SecretWorker&) = delete;

  // SecretStore's calls, each answered within the bound or none. `stop` ends the wait (not the
  // call) at once. remove rethrows the AppError Keyring of an answer that came in time.
  std::optional<SecretWrite> store(const std::string& account, const std::string& secret, Unlock unlock,
                                   std::stop_token stop = {});
  std::optional<SecretRead> read(const std::string& account, std::stop_token stop = {});
  std::optional<SecretRemoval> remove(const std::string& account, Unlock unlock, std::stop_token stop = {});

  // Runs on the worker's thread each time a call gets the service's answer (an answer, a refusal, an
  // item found missing) after a call went without one (it passed its bound, or the service was not
  // reached). Keep it short: the next call waits for it. Set before the first call.
  void on_answering_again(std::function<void()> hook);

 private:
  struct Call;
  // Runs `work` (true: the service answered) in its turn; true when it ended within the wait.
  bool run(std::function<bool(SecretStore&, std::stop_token)> work, bool needed_late, std::stop_token stop,
           std::exception_ptr& failure);
  void serve(std::stop_token stop);
  // Under the lock, which it lets go while the hook runs.
  void answering_again(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<SecretStore> secrets_;
  const std::chrono::milliseconds bound_;
  std::function<void()> answering_again_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::shared_ptr<Call>> queue_;  // guarded by mutex_, as are the two below
  std::shared_ptr<Call> running_;
  bool unanswered_ = false;  // a call went without the service's answer since the last one got it
  bool asking_ = false;      // the last call got no answer in time: ask on its own while idle
  std::jthread thread_;      // last: stopped and joined before the rest goes
};

}  // namespace zephlane::platform
