#include "platform/secret_worker.h"

#include <utility>

#include "core/error.h"
#include "core/logging.h"

namespace zephlane::platform {
namespace {

constexpr const char* kWorkerLog = "zephlane_lib::platform::secret_worker";
// Between two questions of the worker's own to a service that gave no answer.
constexpr std::chrono::seconds kAskingPause{1};

}  // namespace

struct SecretWorker::Call {
  std::function<bool(SecretStore&, std::stop_token)> work;
  bool needed_late = true;  // false: skipped when nobody waits for it any more by its turn
  // Guarded by the worker's mutex.
  bool done = false;
  bool abandoned = false;  // its caller stopped waiting
  std::exception_ptr failure;
};

SecretWorker::SecretWorker(std::shared_ptr<SecretStore> secrets, std::chrono::milliseconds bound)
    : secrets_(std::move(secrets)), bound_(bound) {
  thread_ = std::jthread([this](std::stop_token stop) { serve(std::move(stop)); });
}

SecretWorker::~SecretWorker() {
  thread_.request_stop();
  thread_.join();
}

void SecretWorker::on_answering_again(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  answering_again_ = std::move(hook);
}

bool SecretWorker::run(std::function<bool(SecretStore&, std::stop_token)> work, bool needed_late,
                       std::stop_token stop, std::exception_ptr& failure) {
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  call->needed_late = needed_late;
  std::unique_lock lock(mutex_);
  // Behind a call already past its bound this one would only wait in vain.
  const bool blocked = running_ && running_->abandoned;
  queue_.push_back(call);
  changed_.notify_all();
  if (!blocked) changed_.wait_for(lock, stop, bound_, [&] { return call->done; });
  if (call->done) {
    failure = call->failure;
    return true;
  }
  call->abandoned = true;
  unanswered_ = true;
  log::debug(kWorkerLog, "the Secret Service did not answer in time; the call goes on without its caller");
  return false;
}

void SecretWorker::serve(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [&] { return !queue_.empty() || asking_; })) {
    if (queue_.empty()) {
      // Idle after a call that got no answer: the worker asks on its own until the service answers.
      lock.unlock();
      const SecretProbe seen = secrets_ ? secrets_->probe(stop) : SecretProbe::Absent;
      lock.lock();
      if (stop.stop_requested()) return;
      if (seen == SecretProbe::NoAnswer) {
        // A bus that gives up at once must not make this a busy loop; a call ends the pause.
        changed_.wait_for(lock, stop, kAskingPause, [&] { return !queue_.empty(); });
        continue;
      }
      asking_ = false;
      if (seen == SecretProbe::Answered && unanswered_) answering_again(lock);
      continue;
    }
    std::shared_ptr<Call> call = std::move(queue_.front());
    queue_.pop_front();
    if (call->abandoned && !call->needed_late) continue;
    running_ = call;
    lock.unlock();
    bool answered = false;
    std::exception_ptr failure;
    try {
      // Without a store nothing answers, as where no Secret Service runs.
      if (secrets_) answered = call->work(*secrets_, stop);
    } catch (const AppError&) {
      failure = std::current_exception();
      answered = true;  // a refusal is the service's own answer
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    running_.reset();
    call->failure = failure;
    call->done = true;
    changed_.notify_all();
    if (stop.stop_requested()) return;
    // Only a call that outlasted its caller may have hung past the bus's limit; one that failed
    // sooner says where the service stands, and asking again would be told the same.
    asking_ = !answered && call->abandoned;
    if (!answered) {
      unanswered_ = true;
    } else if (unanswered_) {
      answering_again(lock);
    }
  }
}

void SecretWorker::answering_again(std::unique_lock<std::mutex>& lock) {
  unanswered_ = false;
  if (!answering_again_) return;
  const std::function<void()> hook = answering_again_;
  lock.unlock();
  log::debug(kWorkerLog, "the Secret Service answers again");
  hook();
  lock.lock();
}

std::optional<SecretWrite> SecretWorker::store(const std::string& account, const std::string& secret,
                                               Unlock unlock, std::stop_token stop) {
  auto result = std::make_shared<SecretWrite>(SecretWrite::Unreachable);
  std::exception_ptr failure;
  const bool in_time = run(
      [result, account, secret, unlock](SecretStore& secrets, std::stop_token call_stop) {
        *result = secrets.store(account, secret, unlock, std::move(call_stop));
        return *result != SecretWrite::Unreachable;
      },
      /*needed_late=*/true, std::move(stop), failure);
  if (!in_time) return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  return *result;
}

std::optional<SecretRead> SecretWorker::read(const std::string& account, std::stop_token stop) {
  auto result = std::make_shared<SecretRead>(SecretRead{.reach = SecretReach::Unreachable});
  std::exception_ptr failure;
  const bool in_time = run(
      [result, account](SecretStore& secrets, std::stop_token call_stop) {
        *result = secrets.read(account, std::move(call_stop));
        return result->reach != SecretReach::Unreachable;
      },
      /*needed_late=*/false, std::move(stop), failure);
  if (!in_time) return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

std::optional<SecretRemoval> SecretWorker::remove(const std::string& account, Unlock unlock,
                                                  std::stop_token stop) {
  auto result = std::make_shared<SecretRemoval>(SecretRemoval::Unreachable);
  std::exception_ptr failure;
  const bool in_time = run(
      [result, account, unlock](SecretStore& secrets, std::stop_token call_stop) {
        *result = secrets.remove(account, unlock, std::move(call_stop));
        return *result != SecretRemoval::Unreachable;
      },
      /*needed_late=*/true, std::move(stop), failure);
  if (!in_time) return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  return *result;
}

}  // namespace zephlane::platform
