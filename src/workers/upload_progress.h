// UploadProgress: what the body stream of one upload request reports into. It turns the running
// total of file bytes handed over into the task's progress, speed and time left, announced at
// most every 180 ms (and, for a single request, once more when the last byte went out); a task
// busy elsewhere simply misses that announcement. The speed meter is shared by all chunks.
//
//   auto progress = std::make_shared<UploadProgress>(job, base, size, meter);
//   pacing.progress = [progress](std::uint64_t sent) { progress->report(sent); };
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "drive/upload_requests.h"
#include "engine/transfer_engine.h"
#include "workers/speed_sample.h"

namespace zephlane {

// The speed meter and announcement clock of one whole upload.
struct UploadMeter {
  explicit UploadMeter(Clock::Instant now) { sample.last = now; }
  std::mutex mutex;
  SpeedSample sample;
  std::atomic<std::int64_t> last_emit_ms{0};
};

class UploadProgress {
 public:
  UploadProgress(const WorkerJob& job, std::uint64_t base, std::uint64_t total,
                 std::shared_ptr<UploadMeter> meter, bool announce_last)
      : job_(job), base_(base), total_(total), meter_(std::move(meter)), announce_last_(announce_last) {}

  // The body of this request has handed over `sent` file bytes in all (0 at a new send).
  void report(std::uint64_t sent);

  // The pacing of a request body of `job` that reports into `progress`.
  static drive::BodyPacing pacing(const WorkerJob& job, const std::shared_ptr<UploadProgress>& progress);

 private:
  const WorkerJob& job_;
  std::uint64_t base_;
  std::uint64_t total_;
  std::shared_ptr<UploadMeter> meter_;
  bool announce_last_;
  std::atomic<std::uint64_t> sent_{0};
};

}  // namespace zephlane
