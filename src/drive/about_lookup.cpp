#include "drive/about_lookup.h"

#include <atomic>

#include "core/logging.h"

namespace zephlane::drive {
namespace {

constexpr const char* kLog = "zephlane_lib::drive::about";

// A run that failed for want of Google (no connection, no answer, a busy or failing server) may
// succeed later; one that Google refused (a refresh refused, no tokens) will not.
bool could_not_reach(const AppError& e) {
  return e.kind() == AppErrorKind::Http || is_retryable(e);
}

}  // namespace

AboutLookup::AboutLookup(std::shared_ptr<DriveClient> drive, std::shared_ptr<EventSink> events,
                         AboutLookupOptions options)
    : drive_(std::move(drive)), events_(std::move(events)), options_(options) {
  worker_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

AboutLookup::~AboutLookup() {
  worker_.request_stop();
  worker_.join();
}

DriveAbout AboutLookup::ask(std::uint64_t generation) {
  // An answer for later tokens would name another session's user.
  if (drive_->tokens().cache_generation() != generation) throw auth::session_ended_error();
  std::unique_lock lock(mu_);
  if (kept_ && kept_->generation == generation) {
    DriveAbout about = *kept_->about;
    kept_.reset();
    return about;
  }
  kept_.reset();
  ++asks_;
  wanted_ = generation;
  // A run for tokens no longer in use is of no use to anyone.
  if (running_ && *running_ != generation && run_stop_) run_stop_->request_stop();
  const std::uint64_t results = results_;
  cv_.notify_all();
  ++waiting_[generation];
  const bool finished = cv_.wait_for(lock, options_.status_wait,
                                     [&] { return results_ != results && last_.generation == generation; });
  if (--waiting_[generation] == 0) waiting_.erase(generation);
  if (finished && last_.about) {
    if (unanswered_ == generation) unanswered_.reset();
    return *last_.about;
  }
  unanswered_ = generation;
  if (finished && last_.error) throw *last_.error;
  throw AppError::cancelled();
}

void AboutLookup::serve(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (cv_.wait(lock, stop, [&] { return wanted_.has_value(); })) {
    const std::uint64_t generation = *wanted_;
    std::stop_source run_stop;
    run_stop_ = &run_stop;
    running_ = generation;
    lock.unlock();
    bool retry = false;
    Result result;
    {
      std::stop_callback ending(stop, [&run_stop] { run_stop.request_stop(); });
      result = run_once(generation, run_stop, retry);
    }
    lock.lock();
    run_stop_ = nullptr;
    running_.reset();
    if (stop.stop_requested()) return;
    // A sign-in or account change ended these tokens' use: their statuses get no answer now.
    const bool in_use = drive_->tokens().cache_generation() == generation;
    if (!in_use) result = {.generation = generation, .error = AppError::cancelled()};
    last_ = result;
    ++results_;
    cv_.notify_all();
    if (!in_use) {
      if (wanted_ == generation) wanted_.reset();
      continue;
    }
    if (result.about) {
      if (wanted_ == generation) wanted_.reset();
      if (unanswered_ == generation && !waiting_.contains(generation)) {
        unanswered_.reset();
        kept_ = result;
        lock.unlock();
        log::debug(kLog, "the about request answered after its status; telling the page");
        events_->emit(kAuthStatusChangedEvent, nullptr);
        lock.lock();
      }
      continue;
    }
    if (!retry) {
      if (wanted_ == generation) wanted_.reset();
      continue;
    }
    // Google could not be reached: again after a pause, or at once when a status asks.
    const std::uint64_t asks = asks_;
    cv_.wait_for(lock, stop, options_.retry_pause, [&] { return asks_ != asks || wanted_ != generation; });
  }
}

AboutLookup::Result AboutLookup::run_once(std::uint64_t generation, std::stop_source& run_stop, bool& retry) {
  // A server that takes the connection and never answers would hold a run for minutes.
  std::atomic<bool> timed_out = false;
  std::jthread deadline([&](std::stop_token done) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, done, options_.run_limit, [] { return false; }) && !done.stop_requested()) {
      timed_out = true;
      run_stop.request_stop();
    }
  });
  Result result{.generation = generation};
  try {
    // Sent for the session these tokens belong to, never with those of a later one.
    const std::optional<std::string> session = drive_->tokens().session_of(generation);
    if (!session) throw auth::session_ended_error();
    auth::SessionGuard guard(*session);
    result.about = get_about(*drive_, run_stop.get_token());
  } catch (const AppError& e) {
    result.error = e;
    retry = timed_out || (e.kind() != AppErrorKind::Cancelled && could_not_reach(e));
    log::debug(kLog, "the about request failed", {{"error", e.debug()}, {"again", retry ? "yes" : "no"}});
  }
  deadline.request_stop();
  deadline.join();
  return result;
}

}  // namespace zephlane::drive
