// Semaphore: a counting permit pool whose permits always return to the pool they came
// from, even after the pool has been replaced (a changed concurrency limit replaces the
// pool; transfers already running keep their old permits until they end).
// LimitSlot: the replaceable current pool of one direction.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace zephlane {

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits) : available_(permits) {}

  class Permit {
   public:
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<Semaphore> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<Semaphore> owner_;
  };

  // One permit without waiting, or none when all are taken.
  static std::optional<Permit> try_acquire(const std::shared_ptr<Semaphore>& semaphore);
  std::size_t available() const;

 private:
  void release();
  mutable std::mutex mutex_;
  std::size_t available_;
};

class LimitSlot {
 public:
  explicit LimitSlot(std::size_t permits) : current_(std::make_shared<Semaphore>(permits)) {}
  std::shared_ptr<Semaphore> current() const {
    std::shared_lock lock(mutex_);
    return current_;
  }
  void replace(std::size_t permits) {
    auto fresh = std::make_shared<Semaphore>(permits);
    std::unique_lock lock(mutex_);
    current_ = std::move(fresh);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<Semaphore> current_;
};

}  // namespace zephlane
