#include "fakes/fake_state.h"

namespace zephlane::fakes {

void FaultBook::push(const std::string& route, Fault fault) {
  std::lock_guard lock(mu_);
  queues_[route].push_back(std::move(fault));
}

std::optional<Fault> FaultBook::take(const std::string& route) {
  std::lock_guard lock(mu_);
  auto it = queues_.find(route);
  if (it == queues_.end() || it->second.empty()) return std::nullopt;
  Fault fault = std::move(it->second.front());
  it->second.pop_front();
  return fault;
}

void FaultBook::clear() {
  std::lock_guard lock(mu_);
  queues_.clear();
}

}  // namespace zephlane::fakes
