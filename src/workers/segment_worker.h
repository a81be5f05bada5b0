// The segment worker: one of the parallel streams of a chunked download. It takes unfinished
// chunks from the download's shared queue, fetches each chunk's missing bytes with one ranged
// request (resent from the first missing byte after a transient failure), writes them into the
// partial file at their offsets in buffers of at least 2 MiB, and records progress: in memory
// per buffer, in the chunk's row when an answer ends, and towards the page at most every 180 ms
// per download. A chunk whose answer ends early goes back to the end of the queue.
//
//   auto run = std::make_shared<DownloadRun>(...);      // shared by all streams of the download
//   download_segment_worker(SegmentContext{..., .run = run});   // returns at empty queue or stop
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "drive/drive_client.h"
#include "engine/chunk_table.h"
#include "engine/throttle.h"
#include "engine/transfer_task.h"
#include "workers/offset_file.h"
#include "workers/speed_sample.h"

namespace zephlane {

inline constexpr std::size_t kWriteBufferBytes = 2'097'152;
inline constexpr std::int64_t kProgressEventGapMs = 180;

// The state all streams of one chunked run share. Lock order: chunk_list, then the task (only
// tried), then speed, then protocol.
struct DownloadRun {
  std::mutex pending_mutex;
  std::deque<DownloadChunk> pending;  // unfinished chunks; taken at the front, put back at the end

  std::mutex chunk_list_mutex;
  std::vector<DownloadChunk> chunk_list;  // live progress of every chunk, by index

  std::atomic<std::uint64_t> transferred_total{0};  // bytes on disk so far

  std::mutex speed_mutex;
  SpeedSample speed;

  std::mutex protocol_mutex;
  std::string protocol_label;

  std::atomic<std::int64_t> last_emit_ms{0};
  std::shared_ptr<OffsetFile> part_file;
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

// Returns when the queue is empty or the stop token fired; throws AppError at its first
// failure (the chunk it held is not put back).
void download_segment_worker(const SegmentContext& ctx);

}  // namespace zephlane
