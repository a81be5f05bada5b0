/*
 * Feeds a request body's running byte count into the upload's shared speed meter, and from there
 * into the task's transferred bytes, speed and time left. `report` updates the meter under its
 * mutex on every call, but announces to the task only when 180 ms have passed or the final byte
 * went out. `pacing` connects `report` to a body stream, next to the job's throttle and stop
 * token.
 */
#include "workers/upload_progress.h"

#include <limits>

namespace zephlane {

void UploadProgress::report(std::uint64_t sent) {
  // The exchange stores every value, so a resend that starts again at 0 resets the count. Only
  // growth past the previous value adds new bytes.
  const std::uint64_t old = sent_.exchange(sent);
  if (sent <= old) return;
  const Clock& clock = job_.drive->clock();
  std::lock_guard sample_lock(meter_->mutex);
  SpeedSample& sample = meter_->sample;
  const std::uint64_t added = sent - old;
  // Saturates at the 64-bit maximum instead of wrapping when the pending bytes would pass it.
  sample.bytes = added > std::numeric_limits<std::uint64_t>::max() - sample.bytes
                     ? std::numeric_limits<std::uint64_t>::max()
                     : sample.bytes + added;
  const Clock::Instant now = clock.now();
  const double elapsed = now > sample.last ? std::chrono::duration<double>(now - sample.last).count() : 0.0;
  // After at least 0.4 s, the pending bytes become a rate blended 35/65 with the old speed. For
  // example, 2 MB over 0.5 s is 4 MB/s, and with 2 MB/s before, the new speed is 0.35·4 + 0.65·2 =
  // 2.7 MB/s.
  if (elapsed >= 0.4) {
    const double rate = static_cast<double>(sample.bytes) / elapsed;
    sample.speed = sample.speed > 0 ? 0.35 * rate + 0.65 * sample.speed : rate;
    sample.bytes = 0;
    sample.last = now;
  }
  const std::uint64_t position = base_ + sent;
  const std::int64_t now_ms = clock.wall_ms();
  const std::int64_t since = std::max<std::int64_t>(0, now_ms - meter_->last_emit_ms.load());
  // Within 180 ms of the last announcement, return early, unless this request announces its last
  // byte and the position has reached the total.
  if (since <= 179 && !(announce_last_ && position >= total_)) return;
  meter_->last_emit_ms.store(now_ms);
  std::unique_lock task_lock(job_.task->mutex, std::try_to_lock);
  if (!task_lock.owns_lock()) return;
  TransferTask& task = job_.task->task;
  // Clamped so that base plus a resent body's count never shows more than the file's size.
  task.transferred_bytes = std::min(position, total_);
  task.speed_bps = sample.speed;
  task.eta_seconds = position < total_ ? eta_seconds(total_ - position, sample.speed) : std::nullopt;
  task.updated_at = now_ms;
  if (!job_.task->removed) emit_transfer_update(*job_.events, task);
}

drive::BodyPacing UploadProgress::pacing(const WorkerJob& job,
                                         const std::shared_ptr<UploadProgress>& progress) {
  return {.acquire = [&job](std::uint64_t n) { return job.throttle->acquire(n, job.cancel); },
          .cancel = job.cancel,
          .progress = [progress](std::uint64_t sent) { progress->report(sent); }};
}

}  // namespace zephlane
