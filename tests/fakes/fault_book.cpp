/*
 * Hands out faults per route: first the ones a test queued for that exact route, in push order,
 * then random ones dealt from a seeded menu. Every FaultBook method works under mu_, and
 * deal_random runs inside the lock that take holds. Gate is a separate latch: hold counts each
 * waiter and signals, so wait_for_held can see how many requests are parked, and open releases
 * them all at once.
 */
#include <algorithm>

#include "fakes/fake_state.h"

namespace zephlane::fakes {
namespace {

// An entry covers a route it equals, or one that extends it when the entry ends in '/'. For
// example, "/drive/" covers "/drive/v3/files" but not "/drive".
bool covers(const std::string& entry, const std::string& route) {
  if (entry == route) return true;
  return !entry.empty() && entry.back() == '/' && route.size() > entry.size() && route.starts_with(entry);
}

}  // namespace

void FaultBook::push(const std::string& route, Fault fault) {
  std::lock_guard lock(mu_);
  queues_[route].push_back(std::move(fault));
}

std::optional<Fault> FaultBook::take(const std::string& route) {
  std::lock_guard lock(mu_);
  auto it = queues_.find(route);
  // A queued fault always wins; random dealing is tried only when that route's queue is missing or
  // empty.
  if (it == queues_.end() || it->second.empty()) return deal_random(route);
  Fault fault = std::move(it->second.front());
  it->second.pop_front();
  return fault;
}

std::optional<Fault> FaultBook::deal_random(const std::string& route) {
  std::vector<std::size_t> matching;
  for (std::size_t i = 0; i < random_.menu.size(); ++i) {
    if (covers(random_.menu[i].route, route)) matching.push_back(i);
  }
  if (matching.empty()) return std::nullopt;
  // The dice roll only once some entry matches, so unmatched routes never advance the seeded
  // sequence. A rate of 0 never deals; a rate of 1 always does, since the draw is below 1.
  if (std::uniform_real_distribution<double>(0.0, 1.0)(dice_) >= random_.rate) return std::nullopt;
  // The least dealt, so that even a short run meets every kind.
  const std::size_t pick = *std::min_element(
      matching.begin(), matching.end(), [&](std::size_t a, std::size_t b) { return dealt_[a] < dealt_[b]; });
  // On a tie min_element keeps the first index, so menu order decides between entries dealt
  // equally often.
  ++dealt_[pick];
  return random_.menu[pick].fault;
}

void FaultBook::set_random(RandomFaults faults) {
  std::lock_guard lock(mu_);
  // Reseeding and zeroing the counts together make one seed repeat the same dealing.
  dice_.seed(faults.seed);
  dealt_.assign(faults.menu.size(), 0);
  random_ = std::move(faults);
}

std::vector<std::size_t> FaultBook::random_dealt() const {
  std::lock_guard lock(mu_);
  return dealt_;
}

void FaultBook::clear() {
  std::lock_guard lock(mu_);
  queues_.clear();
  random_ = {};
  dealt_.clear();
}

void Gate::open() {
  std::lock_guard lock(mu_);
  open_ = true;
  cv_.notify_all();
}

bool Gate::wait_for_held(std::size_t count) {
  std::unique_lock lock(mu_);
  // False when fewer than count requests are held after 90 seconds.
  return cv_.wait_for(lock, std::chrono::seconds(90), [&] { return held_ >= count; });
}

bool Gate::hold(const std::function<bool()>& stopping) {
  std::unique_lock lock(mu_);
  ++held_;
  cv_.notify_all();
  // Woken now and then to see whether the fake is stopping.
  while (!cv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return open_; })) {
    if (stopping()) return false;
  }
  return true;
}

}  // namespace zephlane::fakes
