// The per-item runner of the Drive commands that act on a selection (delete, share, remove
// from shared): at most six items are worked on at once, they start in list order, each
// finished item lets the next one start, and outcomes come back in the order items finished.
// A failure belongs to its item only: it becomes the text "<id>: <display text>". The items are
// worked on for the caller's sign-in session: once it ends, the items not yet sent fail with the
// refusal while those done stay done.
//
//   auto outcomes = run_items<std::string>(ids, [&](const std::string& id) { trash(id); return id; });
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/session_guard.h"
#include "core/error.h"

namespace zephlane::drive {

inline constexpr std::size_t kMaxItemsInFlight = 6;

template <typename T>
struct ItemOutcome {
  std::optional<T> value;  // set on success
  std::string failure;     // "<id>: <display text>" on failure
};

template <typename T>
std::vector<ItemOutcome<T>> run_items(const std::vector<std::string>& ids,
                                      const std::function<T(const std::string&)>& work) {
  std::vector<ItemOutcome<T>> finished;
  std::mutex finished_mutex;
  std::atomic<std::size_t> next{0};
  auto worker = auth::in_this_session([&] {
    for (std::size_t i = next.fetch_add(1); i < ids.size(); i = next.fetch_add(1)) {
      ItemOutcome<T> outcome;
      try {
        outcome.value.emplace(work(ids[i]));
      } catch (const AppError& e) {
        outcome.failure = ids[i] + ": " + e.display();
      } catch (const std::exception& e) {
        // A fault in one item's work must not end the others or the process.
        outcome.failure = ids[i] + ": " + e.what();
      }
      std::lock_guard lock(finished_mutex);
      finished.push_back(std::move(outcome));
    }
  });
  {
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < std::min(kMaxItemsInFlight, ids.size()); ++w) workers.emplace_back(worker);
  }
  return finished;
}

}  // namespace zephlane::drive
