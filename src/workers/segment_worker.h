// The segment worker: one of the parallel streams of a chunked download. It takes pieces of
// unfinished chunks from the download's shared work (splitting a running piece when none waits),
// fetches each piece's missing bytes with one ranged request (resent from the first missing byte
// after a transient failure), writes them into the partial file at their offsets in buffers of at
// least 2 MiB, and records progress: in memory per buffer, in the chunk's row when an answer ends
// (as far as a sync of the file has made it durable), and towards the page at most every 180 ms
// per download. A piece whose answer ends early goes back to the end of the queue.
//
//   auto run = std::make_shared<DownloadRun>(...);      // shared by all streams of the download
//   download_segment_worker(SegmentContext{..., .run = run});   // returns when no work is left or at a stop
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "drive/drive_client.h"
#include "engine/chunk_table.h"
#include "engine/throttle.h"
#include "engine/transfer_task.h"
#include "core/wake_signal.h"
#include "workers/chunk_pieces.h"
#include "workers/offset_file.h"
#include "workers/prefix_hasher.h"
#include "workers/speed_sample.h"

namespace zephlane {

inline constexpr std::size_t kWriteBufferBytes = 2'097'152;
inline constexpr std::int64_t kProgressEventGapMs = 180;

// The state all streams of one chunked run share. Lock order: rows, then chunk_list, then the task
// (only tried), then speed, then protocol; the work's own lock and the waiting rows' lock are
// never held with another.
struct DownloadRun {
  std::unique_ptr<ChunkPieces> work;

  std::mutex rows_mutex;  // chunk rows are written in the order their progress was read

  // Chunks whose rows wait for a sync to cover their new bytes (durable_rows.h writes them).
  void wait_for_row(std::uint64_t chunk);
  std::vector<std::uint64_t> take_waiting_rows();
  WakeSignal rows_wanted;

  std::mutex chunk_list_mutex;
  std::vector<DownloadChunk> chunk_list;  // live progress of every chunk, by index

  std::atomic<std::uint64_t> transferred_total{0};  // bytes on disk so far

  std::mutex speed_mutex;
  SpeedSample speed;

  std::mutex protocol_mutex;
  std::string protocol_label;

  std::atomic<std::int64_t> last_emit_ms{0};
  std::shared_ptr<OffsetFile> part_file;
  std::shared_ptr<PrefixHasher> hasher;  // when the MD5 is checked; woken after each write

 private:
  std::mutex waiting_mutex_;
  std::vector<std::uint64_t> waiting_rows_;
};

struct SegmentContext {
  std::shared_ptr<drive::DriveClient> drive;
  std::string task_id;
  std::string file_id;
  std::stop_token cancel;
  std::shared_ptr<Database> db;
  Throttle* throttle = nullptr;
  std::shared_ptr<SharedTask> task;
  std::shared_ptr<EventSink> events;
  std::uint64_t total_bytes = 0;
  bool prefer_http3 = false;
  std::shared_ptr<DownloadRun> run;
};

// Returns when no work is left or the stop token fired; throws AppError at its first failure
// (the piece it held is not put back).
void download_segment_worker(const SegmentContext& ctx);

}  // namespace zephlane
