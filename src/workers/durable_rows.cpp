#include "workers/durable_rows.h"

#include <algorithm>
#include <chrono>

#include "core/error.h"

namespace zephlane {
namespace {

// Also a sync each time this much more has landed, whether or not a row waits.
constexpr std::uint64_t kSyncStep = 64ull << 20;
constexpr auto kRowsIdleCheck = std::chrono::milliseconds(100);

}  // namespace

void sync_written(DownloadRun& run) {
  // Read before the sync: every byte counted here was written before it began.
  const std::vector<std::uint64_t> written = run.work->written_prefixes();
  run.part_file->sync_data();
  run.work->synced(written);
}

std::vector<DownloadChunk> durable_chunks(DownloadRun& run) {
  std::vector<DownloadChunk> chunks;
  {
    std::lock_guard lock(run.chunk_list_mutex);
    chunks = run.chunk_list;
  }
  for (DownloadChunk& chunk : chunks) {
    chunk.downloaded = run.work->synced_prefix(chunk.index);
    chunk.completed = chunk.downloaded == chunk.length();
  }
  return chunks;
}

void record_rows(DownloadRun& run, Database& db, const std::string& task_id,
                 const std::vector<DownloadChunk>& chunks) {
  std::lock_guard lock(run.rows_mutex);
  for (const DownloadChunk& chunk : chunks) {
    update_chunk_progress(db, task_id, chunk.index, chunk.downloaded, chunk.completed);
  }
}

RowSyncer::RowSyncer(DownloadRun& run, std::shared_ptr<Database> db, std::string task_id,
                     std::stop_source streams)
    : run_(run),
      db_(std::move(db)),
      task_id_(std::move(task_id)),
      streams_(std::move(streams)),
      synced_at_(run.transferred_total.load()),
      thread_([this](std::stop_token stop) { loop(stop); }) {}

RowSyncer::~RowSyncer() {
  stop();
}

void RowSyncer::stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void RowSyncer::loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    const bool wanted = run_.rows_wanted.wait_for(kRowsIdleCheck, stop);
    if (stop.stop_requested()) return;
    const std::uint64_t landed = run_.transferred_total.load();
    if (!wanted && landed - synced_at_ < kSyncStep) continue;
    std::vector<std::uint64_t> waiting = run_.take_waiting_rows();
    std::sort(waiting.begin(), waiting.end());
    waiting.erase(std::unique(waiting.begin(), waiting.end()), waiting.end());
    try {
      // A failed sync ends the run: a later one of the same file would pass without the lost
      // bytes, so the rows stay at the last sync that succeeded.
      sync_written(run_);
      synced_at_ = landed;
      std::lock_guard lock(run_.rows_mutex);
      for (const std::uint64_t chunk : waiting) {
        const std::uint64_t durable = run_.work->synced_prefix(chunk);
        update_chunk_progress(*db_, task_id_, chunk, durable, durable == run_.work->chunk_length(chunk));
      }
    } catch (...) {
      failure_ = std::current_exception();
      streams_.request_stop();
      return;
    }
  }
}

}  // namespace zephlane
