/*
 * A permit gives its count back to the Semaphore it holds when destroyed or overwritten.
 * try_acquire takes one under the mutex, or returns none.
 */
#include "engine/semaphore.h"

namespace zephlane {

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

// A moved-from permit has a null owner and releases nothing.
Semaphore::Permit::~Permit() {
  if (owner_) owner_->release();
}

std::optional<Semaphore::Permit> Semaphore::try_acquire(const std::shared_ptr<Semaphore>& semaphore) {
  std::lock_guard lock(semaphore->mutex_);
  if (semaphore->available_ == 0) return std::nullopt;
  --semaphore->available_;
  return Permit(semaphore);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void Semaphore::release() {
  std::lock_guard lock(mutex_);
  ++available_;
}

}  // namespace zephlane
