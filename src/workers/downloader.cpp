#include "workers/downloader.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "drive/file_lookup.h"
#include "engine/job_runner.h"
#include "engine/safe_names.h"
#include "engine/worker_task.h"
#include "workers/chunk_pieces.h"
#include "workers/durable_rows.h"
#include "workers/file_md5.h"
#include "workers/prefix_hasher.h"
#include "workers/segment_worker.h"
#include "workers/workspace_export.h"

namespace zephlane {
namespace {

void create_parent_dirs(const std::string& local_path) {
  const std::filesystem::path parent = std::filesystem::path(local_path).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) throw AppError::io(ec);
}

// A partial file can carry saved progress only while it is a regular file of the full size:
// one cut short or replaced would turn "downloaded" bytes into zeros or foreign bytes.
bool partial_file_intact(const std::string& path, std::uint64_t total_bytes) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) == total_bytes;
}

struct TaskFacts {
  std::string file_id;
  std::string local_path;
  std::string mime_type;
  std::optional<std::string> expected_md5;
  std::uint64_t total_bytes = 0;
};

TaskFacts start(const WorkerJob& job) {
  TaskFacts facts;
  bool has_id = false;
  announce_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Running;
    task.error_message.reset();
    task.updated_at = worker_now_ms(job);
    has_id = task.drive_file_id.has_value();
    if (has_id) facts.file_id = *task.drive_file_id;
    facts.local_path = task.local_path;
    facts.mime_type = task.mime_type.value_or("");
    facts.expected_md5 = task.md5_checksum;
    facts.total_bytes = task.total_bytes;
  });
  if (!has_id) throw AppError::invalid_input(kMissingDriveFileId);
  return facts;
}

[[noreturn]] void throw_md5_mismatch(const std::string& expected, const std::string& actual) {
  throw AppError::drive_api(422, fill_placeholders(kMd5MismatchText, {expected, actual}));
}

void create_empty_file(const WorkerJob& job, const TaskFacts& facts) {
  // Checked before the destination is touched: Drive's MD5 of a file with bytes means the size
  // said 0 wrongly, and an empty file would stand in for it.
  if (job.settings.verifyDownloadMd5 && facts.expected_md5) {
    const std::string empty = Md5Digest().hex();
    if (!same_md5(empty, *facts.expected_md5)) throw_md5_mismatch(*facts.expected_md5, empty);
  }
  OffsetFile::create_empty(facts.local_path);
  commit_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Completed;
    task.transferred_bytes = 0;
    task.speed_bps = 0;
    task.eta_seconds = 0;
    task.updated_at = worker_now_ms(job);
  });
}

std::vector<DownloadChunk> chunk_plan(const WorkerJob& job, const TaskFacts& facts, const std::string& part) {
  std::vector<DownloadChunk> saved =
      job.db->with_lock([&](sqlite3* conn) { return load_chunk_plan(conn, job.task_id); });
  if (tiles_file(saved, facts.total_bytes) && partial_file_intact(part, facts.total_bytes)) return saved;
  std::vector<DownloadChunk> plan = plan_download_chunks(facts.total_bytes, job.settings.downloadStreams);
  save_chunk_plan(*job.db, job.task_id, plan);
  return plan;
}

std::uint64_t saved_bytes(const std::vector<DownloadChunk>& chunks) {
  std::uint64_t sum = 0;
  for (const DownloadChunk& chunk : chunks) sum += chunk.downloaded;
  return sum;
}

std::size_t stream_count(std::uint64_t total_bytes, std::uint8_t streams, std::size_t chunks) {
  if (total_bytes < kMinChunkBytes) return 1;
  return std::max<std::size_t>(1, std::min<std::size_t>(streams, chunks));
}

// Runs the segment workers and waits for them in start order; the first failure stops the rest.
std::exception_ptr run_segments(const WorkerJob& job, const TaskFacts& facts,
                                const std::shared_ptr<DownloadRun>& run, std::size_t streams) {
  std::stop_source segments_stop;
  std::stop_callback follow_job(job.cancel, [&] { segments_stop.request_stop(); });
  SegmentContext ctx{.drive = job.drive,
                     .task_id = job.task_id,
                     .file_id = facts.file_id,
                     .cancel = segments_stop.get_token(),
                     .db = job.db,
                     .throttle = job.throttle,
                     .task = job.task,
                     .events = job.events,
                     .total_bytes = facts.total_bytes,
                     .prefer_http3 = job.settings.enableHttp3,
                     .run = run};
  std::vector<std::exception_ptr> results(streams);
  std::vector<std::thread> threads;
  threads.reserve(streams);
  for (std::size_t i = 0; i < streams; ++i) {
    threads.emplace_back([&, i] {
      try {
        download_segment_worker(ctx);
      } catch (...) {
        results[i] = std::current_exception();
        segments_stop.request_stop();
      }
    });
  }
  RowSyncer syncer(*run, job.db, job.task_id, segments_stop);
  std::exception_ptr first;
  for (std::size_t i = 0; i < streams; ++i) {
    threads[i].join();
    if (results[i] && !first) first = results[i];
  }
  syncer.stop();
  return first ? first : syncer.failure();
}

[[noreturn]] void rethrow_as_app_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw AppError::io(e.what());
  }
}

// A run that ends short of completing: the rows keep what a sync has made durable, which is
// what the next run starts from, and the task shows the same.
void keep_durable_progress(const WorkerJob& job, const TaskFacts& facts, DownloadRun& run) {
  run.hasher.reset();
  try {
    // Made durable first, so that the rows keep everything written for a resume.
    sync_written(run);
  } catch (const AppError&) {
    // The disk failed: the rows stay at the last sync that succeeded.
  }
  const std::vector<DownloadChunk> kept = durable_chunks(run);
  record_rows(run, *job.db, job.task_id, kept);
  std::lock_guard lock(job.task->mutex);
  TransferTask& task = job.task->task;
  task.segments = kept;
  task.transferred_bytes = std::min(saved_bytes(kept), facts.total_bytes);
  if (!job.task->removed) upsert_transfer(*job.db, task);
}

// The final sync. With the MD5 checked, the hasher has followed the writers; what is left is the
// tail it had not reached, hashed while the sync waits on the disk. Returns that MD5.
std::optional<std::string> final_sync(const WorkerJob& job, const TaskFacts& facts, DownloadRun& run,
                                      bool check_md5) {
  if (!check_md5) {
    run.part_file->sync();
    return std::nullopt;
  }
  announce_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Hashing;
    task.updated_at = worker_now_ms(job);
  });
  std::future<void> synced = std::async(std::launch::async, [file = run.part_file] { file->sync(); });
  std::string actual;
  try {
    actual = run.hasher->finish(facts.total_bytes);
  } catch (...) {
    synced.wait();
    throw;
  }
  synced.get();
  return actual;
}

void verify_md5(const WorkerJob& job, const TaskFacts& facts, const std::string& part,
                const std::string& actual) {
  const std::string& expected = *facts.expected_md5;
  if (same_md5(actual, expected)) return;
  // Bytes that fail the check cannot be trusted for a resume: the next run starts afresh.
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
  delete_chunk_plan(*job.db, job.task_id);
  {
    std::lock_guard lock(job.task->mutex);
    job.task->task.transferred_bytes = 0;
    job.task->task.segments.clear();
  }
  throw_md5_mismatch(expected, actual);
}

void download_chunked(const WorkerJob& job, const TaskFacts& facts) {
  const std::string part = facts.local_path + kPartialSuffix;
  std::vector<DownloadChunk> plan = chunk_plan(job, facts, part);
  auto run = std::make_shared<DownloadRun>();
  run->part_file = OffsetFile::open_sized(part, facts.total_bytes);
  const std::size_t streams = stream_count(facts.total_bytes, job.settings.downloadStreams, plan.size());
  run->work = std::make_unique<ChunkPieces>(plan, streams);
  const bool check_md5 = job.settings.verifyDownloadMd5 && facts.expected_md5.has_value();
  if (check_md5) {
    // Every run hashes from byte 0: the bytes kept from an earlier run are read back too.
    run->hasher = std::make_shared<PrefixHasher>(
        run->part_file, [work = run->work.get()] { return work->written_through(); });
  }

  const std::uint64_t on_disk = saved_bytes(plan);
  run->transferred_total = on_disk;
  run->protocol_label = job.settings.enableHttp3 ? "H3/QUIC" : "H2";
  run->speed.last = job.drive->clock().now();
  commit_task(job, [&](TransferTask& task) {
    task.segments = plan;
    task.transferred_bytes = on_disk;
    task.active_streams = static_cast<std::uint8_t>(streams);
    task.protocol = run->protocol_label;
  });
  run->chunk_list = std::move(plan);

  const std::exception_ptr failure = run_segments(job, facts, run, streams);
  const bool stopped = job.cancel.stop_requested();
  if (failure || stopped) {
    keep_durable_progress(job, facts, *run);
    if (failure) rethrow_as_app_error(failure);
    throw stop_error(job);
  }

  const std::vector<std::uint64_t> written = run->work->written_prefixes();
  std::optional<std::string> actual_md5;
  try {
    actual_md5 = final_sync(job, facts, *run, check_md5);
  } catch (...) {
    keep_durable_progress(job, facts, *run);
    throw;
  }
  run->hasher.reset();
  if (actual_md5) verify_md5(job, facts, part, *actual_md5);
  run->work->synced(written);
  record_rows(*run, *job.db, job.task_id, durable_chunks(*run));
  run->part_file.reset();
  // rename() swaps the finished file in at once: an older file there is replaced, never left half.
  if (std::rename(part.c_str(), facts.local_path.c_str()) != 0) throw AppError::io_errno(errno);
  commit_task(job, [&](TransferTask& task) {
    task.status = TransferStatus::Completed;
    task.transferred_bytes = task.total_bytes;
    task.speed_bps = 0;
    task.eta_seconds = 0;
    {
      std::lock_guard protocol_lock(run->protocol_mutex);
      task.protocol = run->protocol_label;  // what the answers spoke, also when no progress event said so
    }
    std::lock_guard list_lock(run->chunk_list_mutex);
    task.segments = run->chunk_list;
    task.updated_at = worker_now_ms(job);
  });
}

}  // namespace

void download_file(const WorkerJob& job) {
  if (!job.drive) throw AppError::invalid_input(kNoWorkerText);
  TaskFacts facts = start(job);
  if (const auto target = workspace_export_target(facts.mime_type)) {
    create_parent_dirs(facts.local_path);
    export_workspace_file(job, facts.file_id, facts.local_path, std::string(target->mime_type));
    return;
  }
  if (facts.total_bytes == 0) {
    // A failed lookup fails the run: guessing "empty" would overwrite the destination with nothing.
    const drive::DriveFile meta = drive::get_file(*job.drive, facts.file_id, std::nullopt, job.cancel);
    facts.total_bytes = meta.size;
    std::lock_guard lock(job.task->mutex);
    job.task->task.total_bytes = meta.size;
    if (!job.task->task.md5_checksum) job.task->task.md5_checksum = meta.md5_checksum;
    if (!facts.expected_md5) facts.expected_md5 = meta.md5_checksum;  // checked like a listed one
  }
  create_parent_dirs(facts.local_path);
  if (facts.total_bytes == 0) {
    create_empty_file(job, facts);
  } else {
    download_chunked(job, facts);
  }
}

}  // namespace zephlane
