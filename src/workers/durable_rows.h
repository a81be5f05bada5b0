// Durable chunk rows: a chunk row of a chunked run claims only bytes that a sync of the partial
// file has made durable, so that after a power cut no row vouches for a range the disk lost (the
// database can reach the disk before the file's data does). A stream whose answer has ended
// leaves its chunk's row waiting (DownloadRun::wait_for_row); the RowSyncer's thread syncs the
// file's data and then writes the rows that waited, so no stream waits on the disk. It also syncs
// each time another 64 MiB have landed, so the final sync has little left to commit. A sync that
// fails stops the run; the rows then keep what the last good sync made durable.
//
//   {
//     RowSyncer syncer(run, db, task_id, segments_stop);  // while the streams run
//   }                                                     // stopped and joined
//   sync_written(run);                                    // at the end of the run
//   record_rows(run, db, task_id, durable_chunks(run));
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/database.h"
#include "workers/segment_worker.h"

namespace zephlane {

// Syncs the partial file's data; what the chunks had written before it is then durable. Throws
// AppError Io when the sync failed: the rows then stay at the last sync that succeeded.
void sync_written(DownloadRun& run);

// Every chunk as its row may claim it: its durable prefix, completed when that is all of it.
std::vector<DownloadChunk> durable_chunks(DownloadRun& run);

// Writes these rows, in order with the streams' own row writes. Throws AppError.
void record_rows(DownloadRun& run, Database& db, const std::string& task_id,
                 const std::vector<DownloadChunk>& chunks);

class RowSyncer {
 public:
  // A failed sync, or a row that cannot be written, stops the streams through `streams`;
  // failure() then tells why.
  RowSyncer(DownloadRun& run, std::shared_ptr<Database> db, std::string task_id, std::stop_source streams);
  ~RowSyncer();  // stops and joins the thread; rows still waiting are the caller's to write
  RowSyncer(const RowSyncer&) = delete;
  RowSyncer& operator=(const RowSyncer&) = delete;

  // Stops the thread at once; afterwards failure() may be read.
  void stop();
  std::exception_ptr failure() const { return failure_; }

 private:
  void loop(std::stop_token stop);

  DownloadRun& run_;
  std::shared_ptr<Database> db_;
  std::string task_id_;
  std::stop_source streams_;
  std::uint64_t synced_at_;  // transferred_total at the last sync
  std::exception_ptr failure_;
  std::jthread thread_;
};

}  // namespace zephlane
