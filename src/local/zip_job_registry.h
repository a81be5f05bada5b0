// ZipJobRegistry: the zip jobs that have started and whose build has not ended, by job id, each
// with the stop source that cancels it. The command inserts, the job removes itself when its
// build ends, and a cancel only looks up; the lock is held for one of those and nothing else.
//
//   registry.insert(id, stop);            // just before the job starts
//   if (auto s = registry.find(id)) s->request_stop();
#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace zephlane {

class ZipJobRegistry {
 public:
  // An entry under the same id is replaced without being cancelled.
  void insert(const std::string& job_id, std::stop_source stop) {
    std::lock_guard lock(mutex_);
    jobs_.insert_or_assign(job_id, std::move(stop));
  }
  void remove(const std::string& job_id) {
    std::lock_guard lock(mutex_);
    jobs_.erase(job_id);
  }
  std::optional<std::stop_source> find(const std::string& job_id) const {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(job_id);
    if (it == jobs_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::stop_source> jobs_;
};

}  // namespace zephlane
