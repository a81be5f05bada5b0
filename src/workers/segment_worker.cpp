#include "workers/segment_worker.h"

#include <optional>

#include "drive/media_requests.h"

namespace zephlane {
namespace {

// What one answer of the current request brought.
struct Answer {
  std::uint64_t asked_from = 0;  // the range start the request asked for
  bool accepted = false;         // a 206 starting at asked_from, or a 200 to a range from 0
  std::string refusal;           // why a 2xx answer was not accepted
  std::uint64_t position = 0;    // file offset of the answer's next byte
  std::uint64_t added = 0;       // bytes of the chunk it added
};

// What a worker keeps across its chunks: the write buffer (so its pages stay mapped) and the
// range of its latest write, whose trip to the disk the next write waits for.
struct WorkerScratch {
  std::string buffer;
  std::uint64_t written_offset = 0;
  std::uint64_t written_length = 0;
};

class ChunkFetch {
 public:
  ChunkFetch(const SegmentContext& ctx, DownloadChunk chunk, WorkerScratch& scratch)
      : ctx_(ctx), run_(*ctx.run), chunk_(chunk), scratch_(scratch), buffer_(scratch.buffer) {}

  const DownloadChunk& chunk() const { return chunk_; }
  std::uint64_t length() const { return chunk_.end - chunk_.start + 1; }
  // The next byte the chunk needs, counting buffered bytes.
  std::uint64_t position() const { return chunk_.start + chunk_.downloaded + buffer_.size(); }
  bool whole() const { return chunk_.downloaded >= length(); }

  http::Request request(const std::string& url, const std::shared_ptr<Answer>& answer) {
    const std::uint64_t from = position();
    *answer = Answer{.asked_from = from};
    http::Request r = drive::build_media_request(url, drive::ByteRange{from, chunk_.end});
    r.on_headers = [this, answer](int status, const http::HeaderList& headers) {
      on_headers(*answer, status, headers);
    };
    r.on_body = [this, answer](std::string_view block) { return on_block(*answer, block); };
    return r;
  }

  // Called for every 2xx answer that ended normally.
  void accept(const http::Response& response, const Answer& answer) {
    if (!answer.accepted) {
      if (response.status != 200 && response.status != 206) throw drive::drive_api_error(response);
      throw AppError::http(answer.refusal);
    }
    if (answer.added == 0) {
      // An answer that adds nothing is resent after a back-off like any transient failure.
      throw http::HttpError(http::ErrorKind::Body, "phản hồi không có dữ liệu cho byte " +
                                                       std::to_string(answer.asked_from) + "-" +
                                                       std::to_string(chunk_.end));
    }
  }

  // Writes what is buffered at its offset; `announce` also refreshes the task for the page.
  void flush(bool announce) {
    if (buffer_.empty()) return;
    const std::uint64_t n = buffer_.size();
    const std::uint64_t offset = chunk_.start + chunk_.downloaded;
    run_.part_file->write_at(buffer_, offset);
    run_.part_file->start_writeback(offset, n);
    // One write per stream may still be on its way to the disk: the final sync then finds little
    // left, and a disk slower than the network paces the streams instead of a long sync at the end.
    if (scratch_.written_length > 0) {
      run_.part_file->finish_writeback(scratch_.written_offset, scratch_.written_length);
    }
    scratch_.written_offset = offset;
    scratch_.written_length = n;
    buffer_.clear();
    chunk_.downloaded += n;
    const std::uint64_t total = run_.transferred_total.fetch_add(n) + n;
    double speed = 0;
    {
      std::lock_guard lock(run_.speed_mutex);
      speed = run_.speed.add(n, ctx_.drive->clock().now());
    }
    if (announce) publish(total, speed);
  }

  void record_row(bool completed) {
    update_chunk_progress(*ctx_.db, ctx_.task_id, chunk_.index, chunk_.downloaded, completed);
  }

  void store_progress_in_list(bool whole_entry) {
    std::lock_guard lock(run_.chunk_list_mutex);
    if (chunk_.index >= run_.chunk_list.size()) return;
    if (whole_entry) {
      run_.chunk_list[chunk_.index] = chunk_;
    } else {
      run_.chunk_list[chunk_.index].downloaded = chunk_.downloaded;
    }
  }

  void mark_completed() { chunk_.completed = true; }

 private:
  void on_headers(Answer& answer, int status, const http::HeaderList& headers) {
    if (status == 206) {
      const auto start = drive::content_range_start(http::find_header(headers, "Content-Range"));
      answer.accepted = start == answer.asked_from;
      if (!answer.accepted) {
        answer.refusal = "Máy chủ trả về sai đoạn dữ liệu (yêu cầu từ byte " +
                         std::to_string(answer.asked_from) + ", nhận " +
                         http::find_header(headers, "Content-Range").value_or("không có Content-Range") + ")";
      }
      answer.position = answer.asked_from;
    } else if (status == 200) {
      // A 200 carries the file from its first byte: usable only when that is what was asked.
      answer.accepted = answer.asked_from == 0;
      if (!answer.accepted) {
        answer.refusal =
            "Máy chủ trả về toàn bộ tệp thay vì đoạn từ byte " + std::to_string(answer.asked_from);
      }
      answer.position = 0;
    }
  }

  bool on_block(Answer& answer, std::string_view block) {
    if (!answer.accepted) return false;
    if (block.empty()) return true;
    if (!ctx_.throttle->acquire(block.size(), ctx_.cancel)) return false;
    const std::uint64_t block_start = answer.position;
    answer.position += block.size();
    const std::uint64_t next = position();
    // A request sent again after a fall-back may repeat bytes that are already here.
    if (answer.position <= next) return true;
    if (block_start > next) throw AppError::http("Máy chủ bỏ sót dữ liệu của tệp tải xuống");
    block.remove_prefix(static_cast<std::size_t>(next - block_start));
    const std::uint64_t room = chunk_.end + 1 - next;
    if (room == 0) return false;  // the chunk is whole: the rest of the answer is not needed
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), room));
    buffer_.append(block.data(), take);
    answer.added += take;
    if (buffer_.size() >= kWriteBufferBytes) flush(true);
    return true;
  }

  void publish(std::uint64_t total, double speed) {
    std::lock_guard list_lock(run_.chunk_list_mutex);
    if (chunk_.index < run_.chunk_list.size()) run_.chunk_list[chunk_.index].downloaded = chunk_.downloaded;
    const std::int64_t now = ctx_.drive->clock().wall_ms();
    const std::int64_t last = run_.last_emit_ms.load();
    if (now >= last && now - last < kProgressEventGapMs) return;
    if (now < last && last != 0) return;  // the clock went back: the gap counts as 0
    run_.last_emit_ms.store(now);
    // A busy task never holds up the data path: this update is simply skipped.
    std::unique_lock task_lock(ctx_.task->mutex, std::try_to_lock);
    if (!task_lock.owns_lock()) return;
    TransferTask& task = ctx_.task->task;
    task.transferred_bytes = std::min(total, ctx_.total_bytes);
    task.speed_bps = speed;
    {
      std::lock_guard speed_lock(run_.speed_mutex);
      task.eta_seconds = eta_seconds(ctx_.total_bytes - task.transferred_bytes, run_.speed.speed);
    }
    {
      std::lock_guard protocol_lock(run_.protocol_mutex);
      task.protocol = run_.protocol_label;
    }
    task.segments = run_.chunk_list;
    task.updated_at = now;
    if (!ctx_.task->removed) emit_transfer_update(*ctx_.events, task);
  }

  const SegmentContext& ctx_;
  DownloadRun& run_;
  DownloadChunk chunk_;
  WorkerScratch& scratch_;
  std::string& buffer_;
};

enum class FetchEnd { Finished, Stopped };

FetchEnd fetch_chunk(const SegmentContext& ctx, const drive::Sender& send, ChunkFetch& fetch) {
  const std::string url = drive::media_url(*ctx.drive, ctx.file_id);
  const std::uint64_t before = fetch.position();
  auto answer = std::make_shared<Answer>();
  try {
    drive::send_with_retry_raw(
        *ctx.drive, send, [&] { return fetch.request(url, answer); },
        [&](const http::Response& response) {
          fetch.accept(response, *answer);
          std::lock_guard lock(ctx.run->protocol_mutex);
          ctx.run->protocol_label = response.http_version;
        },
        ctx.cancel);
  } catch (const AppError& e) {
    if (e.kind() == AppErrorKind::Cancelled) return FetchEnd::Stopped;
    // A stream that broke off after bringing bytes keeps them: the chunk goes round again.
    if (e.kind() != AppErrorKind::Http || fetch.position() == before) throw;
  }
  return FetchEnd::Finished;
}

}  // namespace

void download_segment_worker(const SegmentContext& ctx) {
  const http::HttpClientPool& pool = ctx.drive->pool();
  const drive::Sender send =
      drive::transfer_sender(pool, pool.next_index(), ctx.prefer_http3, ctx.drive->base_url());
  DownloadRun& run = *ctx.run;
  WorkerScratch scratch;
  scratch.buffer.reserve(kWriteBufferBytes + 256 * 1024);
  for (;;) {
    if (ctx.cancel.stop_requested()) return;
    std::optional<DownloadChunk> next;
    {
      std::lock_guard lock(run.pending_mutex);
      if (run.pending.empty()) return;
      next = run.pending.front();
      run.pending.pop_front();
    }
    scratch.buffer.clear();  // bytes left by a failed fetch were never acknowledged anywhere
    ChunkFetch fetch(ctx, *next, scratch);
    if (fetch.whole()) {
      fetch.mark_completed();
      fetch.record_row(true);
      continue;
    }
    const FetchEnd end = fetch_chunk(ctx, send, fetch);
    fetch.flush(false);
    if (end == FetchEnd::Stopped || ctx.cancel.stop_requested()) {
      fetch.record_row(false);
      fetch.store_progress_in_list(false);
      return;
    }
    if (!fetch.whole()) {
      fetch.record_row(false);
      std::lock_guard lock(run.pending_mutex);
      run.pending.push_back(fetch.chunk());
      continue;
    }
    fetch.mark_completed();
    fetch.record_row(true);
    fetch.store_progress_in_list(true);
  }
}

}  // namespace zephlane
