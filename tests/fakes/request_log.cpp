/*
 * Records requests in arrival order under increasing ids, so a status can be filled in once the
 * answer is known. snapshot copies the entries under the lock.
 */
#include "fakes/fake_state.h"

namespace zephlane::fakes {

// Exact comparison: the name given must be spelled exactly as stored. The first match wins, and an
// empty string means absent.
std::string LoggedRequest::header(const std::string& lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return {};
}

RequestLog::Id RequestLog::append(LoggedRequest request) {
  std::lock_guard lock(mu_);
  const Id id = next_id_++;
  entries_.emplace_back(id, std::move(request));
  return id;
}

void RequestLog::set_status(Id id, int status) {
  std::lock_guard lock(mu_);
  // Recent entries are the likely ones; the entry is gone when the log was cleared meanwhile.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == id) {
      it->second.status = status;
      return;
    }
    // Ids rise along the deque, so once a smaller id appears the wanted one is not present.
    if (it->first < id) return;
  }
}

std::vector<LoggedRequest> RequestLog::snapshot() const {
  std::lock_guard lock(mu_);
  std::vector<LoggedRequest> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.second);
  return out;
}

void RequestLog::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

}  // namespace zephlane::fakes
