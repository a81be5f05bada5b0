#include "workers/prefix_hasher.h"

#include <chrono>

#include "core/error.h"

namespace zephlane {
namespace {

// Small enough that the bytes just read are still in the CPU cache when they are hashed.
constexpr std::size_t kReadPiece = 256 * 1024;
// The writers' wake-ups are kept until taken, so this is only a backstop.
constexpr auto kIdleCheck = std::chrono::milliseconds(50);

}  // namespace

PrefixHasher::PrefixHasher(std::shared_ptr<const OffsetFile> file, WrittenThrough written_through)
    : file_(std::move(file)),
      written_through_(std::move(written_through)),
      piece_(kReadPiece, '\0'),
      thread_([this](std::stop_token stop) { follow(stop); }) {}

PrefixHasher::~PrefixHasher() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void PrefixHasher::follow(std::stop_token stop) {
  try {
    while (!stop.stop_requested()) {
      const std::uint64_t through = written_through_();
      if (through > hashed_) {
        hash_up_to(through, stop);
      } else {
        wake_.wait_for(kIdleCheck, stop);
      }
    }
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void PrefixHasher::hash_up_to(std::uint64_t end, std::stop_token stop) {
  while (hashed_ < end && !stop.stop_requested()) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, end - hashed_));
    const std::size_t got = file_->read_at({piece_.data(), want}, hashed_);
    if (got == 0) throw AppError::io("the partial file ended before its size");
    digest_.update({piece_.data(), got});
    hashed_ += got;
  }
}

std::string PrefixHasher::finish(std::uint64_t total) {
  thread_.request_stop();
  thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  hash_up_to(total, {});
  return digest_.hex();
}

}  // namespace zephlane
