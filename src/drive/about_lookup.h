// AboutLookup: Drive's about request as the sign-in status asks it, so that no status waits on
// Google for long. A status asks and waits a short while; an answer in time is used as it
// always was. Otherwise the status answers without the user (as when the about request fails)
// and the request goes on, on a thread of its own: a run that cannot reach Google (refused
// connections, a server that never answers) is tried again after a pause until it gets through.
// An answer that comes after its status gave up is kept for the next status of the same
// sign-in, and the event "auth:status_changed" tells the page to ask for it.
//
// A run belongs to the tokens in use when it started (the token store's cache generation): a
// sign-in, switch, removal or sign-out ends its use, and a status of the new tokens starts its own.
//
//   AboutLookup lookup(drive, events, {});
//   DriveAbout about = lookup.ask(store.cache_generation());  // throws AppError: no answer in time
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/error.h"
#include "core/event_sink.h"
#include "drive/about.h"
#include "drive/drive_client.h"

namespace zephlane::drive {

inline constexpr const char* kAuthStatusChangedEvent = "auth:status_changed";

struct AboutLookupOptions {
  std::chrono::milliseconds status_wait{1000};   // how long a status waits for the answer
  std::chrono::milliseconds run_limit{15000};    // one run of the request loop at most (a silent server)
  std::chrono::milliseconds retry_pause{10000};  // after a run that could not reach Google
};

class AboutLookup {
 public:
  AboutLookup(std::shared_ptr<DriveClient> drive, std::shared_ptr<EventSink> events,
              AboutLookupOptions options);
  ~AboutLookup();  // a run in flight is cancelled
  AboutLookup(const AboutLookup&) = delete;
  AboutLookup& operator=(const AboutLookup&) = delete;

  // The about answer for the tokens in use of `generation` (the token store's cache generation):
  // one kept from a run that ended after its status gave up, else the answer of a run (the one in
  // flight for these tokens, or a new one) that comes within status_wait. Throws AppError: the
  // session-ended refusal when those are no longer the tokens in use, the run's error when it
  // failed within the wait, Cancelled when it is still going.
  DriveAbout ask(std::uint64_t generation);

 private:
  struct Result {
    std::uint64_t generation = 0;
    std::optional<DriveAbout> about;
    std::optional<AppError> error;
  };
  void serve(std::stop_token stop);
  // One run for `generation`; retry: it could not reach Google. Without the lock.
  Result run_once(std::uint64_t generation, std::stop_source& run_stop, bool& retry);

  std::shared_ptr<DriveClient> drive_;
  std::shared_ptr<EventSink> events_;
  AboutLookupOptions options_;

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<std::uint64_t> wanted_;      // the generation a status is waiting to learn about
  std::uint64_t asks_ = 0;                   // every ask; a new one ends a retry pause
  std::map<std::uint64_t, int> waiting_;     // asks waiting now, by generation
  std::uint64_t results_ = 0;                // runs finished so far
  Result last_;                              // the last finished run
  std::optional<std::uint64_t> unanswered_;  // a status of this generation answered without the user
  std::optional<Result> kept_;               // a late answer, for the next status of its generation
  std::stop_source* run_stop_ = nullptr;     // the run in flight
  std::optional<std::uint64_t> running_;     // its generation
  std::jthread worker_;                      // last: stopped and joined before the rest goes
};

}  // namespace zephlane::drive
