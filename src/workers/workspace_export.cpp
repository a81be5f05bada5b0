/*
 * Streams a Drive export answer straight into the local file. ExportSink opens the destination
 * empty on each 2xx header, writes every body block at the running offset once the throttle grants
 * it, and announces the growing size and speed. Its `finish` syncs and closes the file.
 * export_workspace_file sends through the retrying sender, then completes the task with the
 * written size and the answer's protocol.
 */
#include "workers/workspace_export.h"

#include "drive/media_requests.h"
#include "engine/worker_task.h"
#include "workers/offset_file.h"
#include "workers/speed_sample.h"

namespace zephlane {
namespace {

// The destination of one export answer: emptied when a 2xx answer begins, so a resent
// request never appends to the bytes of a broken one.
class ExportSink {
 public:
  ExportSink(const WorkerJob& job, std::string path) : job_(job), path_(std::move(path)) {
    // The speed sample starts from the sink's creation time.
    speed_.last = job.drive->clock().now();
  }

  void begin(int status) {
    // Only a 2xx header opens and empties the file, so an error answer leaves the destination as
    // it was.
    if (status < 200 || status > 299) return;
    file_ = OffsetFile::create_empty(path_);
    written_ = 0;
  }

  bool write(std::string_view block, const std::string& protocol) {
    if (block.empty()) return true;
    // When the throttle does not grant the bytes, false is returned so the body stops.
    if (!job_.throttle->acquire(block.size(), job_.cancel)) return false;
    file_->write_at(block, written_);
    written_ += block.size();
    const Clock& clock = job_.drive->clock();
    const double bps = speed_.add(block.size(), clock.now());
    announce_task(job_, [&](TransferTask& task) {
      // The export's size is not known ahead of time, so the total grows with what was written.
      task.total_bytes = written_;
      task.transferred_bytes = written_;
      task.speed_bps = bps;
      task.protocol = protocol;
      task.updated_at = clock.wall_ms();
    });
    return true;
  }

  void finish() {
    // With no file opened yet, an empty one is created, so the destination exists even when
    // nothing was written.
    if (!file_) file_ = OffsetFile::create_empty(path_);
    file_->sync();
    file_.reset();
  }

  std::uint64_t written() const { return written_; }

 private:
  const WorkerJob& job_;
  std::string path_;
  std::shared_ptr<OffsetFile> file_;
  std::uint64_t written_ = 0;
  SpeedSample speed_;
};

}  // namespace

void export_workspace_file(const WorkerJob& job, const std::string& file_id, const std::string& local_path,
                           const std::string& export_mime_type) {
  const drive::DriveClient& drive = *job.drive;
  // Every export uses client index 0 of the pool.
  const drive::Sender send =
      drive::transfer_sender(drive.pool(), 0, job.settings.enableHttp3, drive.base_url());
  const std::string url = drive::export_url(drive, file_id);
  ExportSink sink(job, local_path);
  // The answer's HTTP version is known only once it is complete; blocks carry the wish until then.
  std::string protocol = job.settings.enableHttp3 ? "H3/QUIC" : "H2";
  try {
    drive::send_with_retry_raw(
        drive, send,
        [&] {
          http::Request request = drive::build_export_request(url, export_mime_type);
          request.on_headers = [&](int status, const http::HeaderList&) { sink.begin(status); };
          request.on_body = [&](std::string_view block) { return sink.write(block, protocol); };
          return request;
        },
        [&](const http::Response& response) { protocol = response.http_version; }, job.cancel);
  } catch (const AppError& e) {
    // A Cancelled error from sending becomes the job's stop error; other kinds pass on unchanged.
    if (e.kind() == AppErrorKind::Cancelled) throw stop_error(job);
    throw;
  }
  // A stop that arrives after the answer ended still counts as a stop, before the file is synced
  // or the task completed.
  if (job.cancel.stop_requested()) throw stop_error(job);
  sink.finish();
  commit_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Completed;
    task.total_bytes = sink.written();
    task.transferred_bytes = sink.written();
    task.speed_bps = 0;
    task.eta_seconds = 0;
    task.protocol = protocol;
    task.updated_at = drive.clock().wall_ms();
  });
}

}  // namespace zephlane
