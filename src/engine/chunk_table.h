// The chunk table of a download: consecutive byte ranges that cover the file, how far each has
// got, and their durable rows in `download_chunks` (one per chunk, keyed by task and index, gone
// with the task's row). A paused, failed or interrupted download resumes from them.
//
//   auto plan = plan_download_chunks(total, settings.downloadStreams);
//   save_chunk_plan(*db, task_id, plan);
//   db->with_lock([&](sqlite3* c) { task.segments = load_chunk_plan(c, task_id); });
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/json_read.h"

namespace zephlane {

struct DownloadChunk {
  std::uint64_t index = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  std::uint64_t downloaded = 0;
  bool completed = false;
  std::uint64_t length() const { return end - start + 1; }
  bool operator==(const DownloadChunk&) const = default;
};

inline constexpr std::uint64_t kMinChunkBytes = 2'097'152;
inline constexpr std::uint64_t kMaxChunkBytes = 33'554'432;

// {"index","start","end","downloaded","completed"}
Json chunk_to_json(const DownloadChunk& chunk);
Json chunks_to_json(const std::vector<DownloadChunk>& chunks);

std::vector<DownloadChunk> plan_download_chunks(std::uint64_t total_bytes, std::uint8_t download_streams);

// Under the caller's database lock; rows in index order, negatives read as 0. Throws Database.
std::vector<DownloadChunk> load_chunk_plan(sqlite3* conn, const std::string& task_id);
// Replaces the task's rows in one transaction; on failure the old rows stay. Throws AppError.
void save_chunk_plan(Database& db, const std::string& task_id, const std::vector<DownloadChunk>& chunks);

// One chunk's progress row; no row is no error. Throws AppError (Database, or the lock's).
void update_chunk_progress(Database& db, const std::string& task_id, std::uint64_t chunk_index,
                           std::uint64_t downloaded, bool completed);
// Deletes every row of the task. Throws AppError.
void delete_chunk_plan(Database& db, const std::string& task_id);

// Whether saved chunks can be trusted for a file of `total_bytes`: indexes 0, 1, ..., each one
// starting where the last ended, the last ending at the file's end, progress within each chunk.
bool tiles_file(const std::vector<DownloadChunk>& chunks, std::uint64_t total_bytes);

// Whether the path's metadata can be read, following links; any error is false.
bool path_exists(const std::filesystem::path& path);

}  // namespace zephlane
