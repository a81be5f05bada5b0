#include "workers/segment_worker.h"

#include <optional>
#include <utility>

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

// One piece's fetch: its requests, the bytes they bring, their writes and the progress they make.
class ChunkFetch {
 public:
  using Piece = ChunkPieces::Piece;

  ChunkFetch(const SegmentContext& ctx, std::shared_ptr<Piece> piece, WorkerScratch& scratch)
      : ctx_(ctx),
        run_(*ctx.run),
        work_(*ctx.run->work),
        piece_(std::move(piece)),
        scratch_(scratch),
        buffer_(scratch.buffer) {}

  // The next byte the piece needs, counting buffered bytes.
  std::uint64_t position() const { return work_.position(*piece_); }
  bool whole() const { return work_.whole(*piece_); }
  // Every byte of the piece has come, written or still buffered: there is nothing left to ask for.
  bool arrived() const { return position() > piece_end(); }

  http::Request request(const std::string& url, const std::shared_ptr<Answer>& answer) {
    const std::uint64_t from = position();
    *answer = Answer{.asked_from = from};
    // The piece's end as it stands; a split later only ends the answer sooner.
    const std::uint64_t last = std::max(from, piece_end());
    http::Request r = drive::build_media_request(url, drive::ByteRange{from, last});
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
                                                       std::to_string(piece_end()));
    }
  }

  // Writes what is buffered at its offset; `announce` also refreshes the task for the page.
  void flush(bool announce) {
    if (buffer_.empty()) return;
    const std::uint64_t n = buffer_.size();
    const std::uint64_t offset = position() - n;
    run_.part_file->write_at(buffer_, offset);
    run_.part_file->start_writeback(offset, n);
    // One write per stream may still be on its way to the disk: the final sync then finds little
    // left, and a disk slower than the network paces the streams instead of a long sync at the end.
    // A wait that fails ends the run: the file fails every later sync too (offset_file.h).
    if (scratch_.written_length > 0) {
      run_.part_file->finish_writeback(scratch_.written_offset, scratch_.written_length);
    }
    scratch_.written_offset = offset;
    scratch_.written_length = n;
    buffer_.clear();
    const std::uint64_t prefix = work_.wrote(*piece_, n);
    if (run_.hasher) run_.hasher->wake();
    store_prefix(prefix);
    const std::uint64_t total = run_.transferred_total.fetch_add(n) + n;
    double speed = 0;
    {
      std::lock_guard lock(run_.speed_mutex);
      speed = run_.speed.add(n, ctx_.drive->clock().now());
    }
    if (announce) publish(total, speed);
  }

  // The chunk's row takes its written prefix once a sync has made it durable: at once when one
  // has, else after the next sync (durable_rows.h). The page sees all of it now. Rows are written
  // under the rows lock, so they only move forward.
  void record_row() {
    const std::uint64_t prefix = work_.chunk_prefix(piece_->chunk);
    store_prefix(prefix);
    if (work_.synced_prefix(piece_->chunk) < prefix) {
      run_.wait_for_row(piece_->chunk);
      return;
    }
    std::lock_guard lock(run_.rows_mutex);
    const std::uint64_t durable = work_.synced_prefix(piece_->chunk);
    update_chunk_progress(*ctx_.db, ctx_.task_id, piece_->chunk, durable,
                          durable == work_.chunk_length(piece_->chunk));
  }

 private:
  std::uint64_t piece_end() const { return work_.end(*piece_); }

  void store_prefix(std::uint64_t prefix) {
    std::lock_guard lock(run_.chunk_list_mutex);
    if (piece_->chunk >= run_.chunk_list.size()) return;
    DownloadChunk& entry = run_.chunk_list[piece_->chunk];
    entry.downloaded = std::max(entry.downloaded, prefix);
    entry.completed = entry.downloaded == entry.length();
  }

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
    // The piece is whole (or was split below this answer's bytes): the rest is not needed.
    const std::size_t take = static_cast<std::size_t>(work_.accept(*piece_, block.size()));
    if (take == 0) return false;
    buffer_.append(block.data(), take);
    answer.added += take;
    if (buffer_.size() >= kWriteBufferBytes) flush(true);
    return take == block.size();
  }

  void publish(std::uint64_t total, double speed) {
    std::lock_guard list_lock(run_.chunk_list_mutex);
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
  ChunkPieces& work_;
  std::shared_ptr<Piece> piece_;
  WorkerScratch& scratch_;
  std::string& buffer_;
};

enum class FetchEnd { Finished, Stopped };

// Ends the request loop of a piece whose answer broke off only after bringing its last byte.
struct PieceArrived {};

FetchEnd fetch_chunk(const SegmentContext& ctx, const drive::Sender& send, ChunkFetch& fetch) {
  const std::string url = drive::media_url(*ctx.drive, ctx.file_id);
  const std::uint64_t before = fetch.position();
  auto answer = std::make_shared<Answer>();
  // Such an answer brought all it was asked for: sending again would ask for the byte after the
  // piece, which past the file's end Drive refuses.
  const drive::Sender send_piece = [&](const http::Request& request, std::stop_token stop) {
    try {
      return send(request, stop);
    } catch (const http::HttpError& e) {
      if (e.kind() != http::ErrorKind::Cancelled && fetch.arrived()) throw PieceArrived{};
      throw;
    }
  };
  try {
    drive::send_with_retry_raw(
        *ctx.drive, send_piece, [&] { return fetch.request(url, answer); },
        [&](const http::Response& response) {
          fetch.accept(response, *answer);
          std::lock_guard lock(ctx.run->protocol_mutex);
          ctx.run->protocol_label = response.http_version;
        },
        ctx.cancel);
  } catch (const PieceArrived&) {
    return FetchEnd::Finished;
  } catch (const AppError& e) {
    if (e.kind() == AppErrorKind::Cancelled) return FetchEnd::Stopped;
    // A stream that broke off after bringing bytes keeps them: the chunk goes round again.
    if (e.kind() != AppErrorKind::Http || fetch.position() == before) throw;
  }
  return FetchEnd::Finished;
}

}  // namespace

void DownloadRun::wait_for_row(std::uint64_t chunk) {
  {
    std::lock_guard lock(waiting_mutex_);
    waiting_rows_.push_back(chunk);
  }
  rows_wanted.notify();
}

std::vector<std::uint64_t> DownloadRun::take_waiting_rows() {
  std::lock_guard lock(waiting_mutex_);
  return std::exchange(waiting_rows_, {});
}

void download_segment_worker(const SegmentContext& ctx) {
  const http::HttpClientPool& pool = ctx.drive->pool();
  const drive::Sender send =
      drive::transfer_sender(pool, pool.next_index(), ctx.prefer_http3, ctx.drive->base_url());
  ChunkPieces& work = *ctx.run->work;
  WorkerScratch scratch;
  scratch.buffer.reserve(kWriteBufferBytes + 256 * 1024);
  for (;;) {
    if (ctx.cancel.stop_requested()) return;
    std::shared_ptr<ChunkPieces::Piece> next = work.take();
    if (!next) return;
    ChunkFetch fetch(ctx, next, scratch);
    if (fetch.whole()) {
      work.finish(*next);
      fetch.record_row();
      continue;
    }
    const FetchEnd end = fetch_chunk(ctx, send, fetch);
    fetch.flush(false);
    fetch.record_row();
    if (end == FetchEnd::Stopped || ctx.cancel.stop_requested()) return;
    if (fetch.whole()) {
      work.finish(*next);
    } else {
      work.put_back(next);
    }
  }
}

}  // namespace zephlane
