/*
 * Plans, stores and checks the byte ranges a download is split into. plan_download_chunks cuts a
 * size into consecutive inclusive ranges, and save_chunk_plan replaces the stored rows while
 * update_chunk_progress moves one row. load_chunk_plan reads the rows back under a lock the caller
 * already holds, and tiles_file decides whether what was read still covers the file. The other
 * database calls take the lock themselves through with_lock.
 */
#include "engine/chunk_table.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

namespace zephlane {

Json chunk_to_json(const DownloadChunk& chunk) {
  Json out = Json::object();
  out["index"] = chunk.index;
  out["start"] = chunk.start;
  out["end"] = chunk.end;
  out["downloaded"] = chunk.downloaded;
  out["completed"] = chunk.completed;
  return out;
}

Json chunks_to_json(const std::vector<DownloadChunk>& chunks) {
  Json out = Json::array();
  for (const auto& chunk : chunks) out.push_back(chunk_to_json(chunk));
  return out;
}

std::vector<DownloadChunk> plan_download_chunks(std::uint64_t total, std::uint8_t streams) {
  if (total == 0) return {};
  // Fewer than two streams, or a file under kMinChunkBytes, gives one chunk from 0 to total - 1.
  if (streams < 2 || total < kMinChunkBytes) return {{0, 0, total - 1, 0, false}};
  // Aims at four chunks per stream, clamped to 2..32 MiB: 100 MiB with 4 streams gives 104857600 /
  // 16 = 6553600 bytes, 16 chunks; 1 GiB with 2 streams gives 128 MiB, clamped to 32 MiB, 32
  // chunks.
  const std::uint64_t length =
      std::clamp(total / (std::uint64_t{streams} * 4), kMinChunkBytes, kMaxChunkBytes);
  std::vector<DownloadChunk> plan;
  for (std::uint64_t start = 0, index = 0; start < total; ++index) {
    // min clips the last chunk at the final byte, so the plan ends at total - 1 and start reaching
    // total ends the loop.
    const std::uint64_t end = std::min(start + length - 1, total - 1);
    plan.push_back({index, start, end, 0, false});
    start = end + 1;
  }
  return plan;
}

std::vector<DownloadChunk> load_chunk_plan(sqlite3* conn, const std::string& task_id) {
  Statement select(
      conn,
      "SELECT chunk_index, start_byte, end_byte, downloaded_bytes, completed FROM download_chunks "
      "WHERE task_id = ?1 ORDER BY chunk_index ASC");
  select.bind(1, std::string_view(task_id));
  // SQLite integers are signed; a negative column reads as 0 rather than wrapping to a huge
  // unsigned value.
  auto unsigned_of = [&](int column) {
    const std::int64_t v = select.integer(column);
    return v < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(v);
  };
  std::vector<DownloadChunk> chunks;
  while (select.step()) {
    chunks.push_back(
        {unsigned_of(0), unsigned_of(1), unsigned_of(2), unsigned_of(3), select.integer(4) != 0});
  }
  return chunks;
}

void save_chunk_plan(Database& db, const std::string& task_id, const std::vector<DownloadChunk>& chunks) {
  db.with_lock([&](sqlite3* conn) {
    try {
      exec_sql(conn, "BEGIN DEFERRED");
      Statement remove(conn, "DELETE FROM download_chunks WHERE task_id = ?1");
      remove.bind(1, std::string_view(task_id)).run();
      Statement insert(
          conn,
          "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, downloaded_bytes, "
          "completed) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      for (const auto& chunk : chunks) {
        insert.reset()
            .bind(1, std::string_view(task_id))
            .bind(2, static_cast<std::int64_t>(chunk.index))
            .bind(3, static_cast<std::int64_t>(chunk.start))
            .bind(4, static_cast<std::int64_t>(chunk.end))
            .bind(5, static_cast<std::int64_t>(chunk.downloaded))
            .bind(6, std::int64_t{chunk.completed ? 1 : 0})
            .run();
      }
      exec_sql(conn, "COMMIT");
    } catch (const AppError&) {
      // The statements are destroyed as the try block unwinds, before this runs; autocommit is
      // checked because a failed BEGIN leaves no transaction to roll back.
      if (!sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  });
}

void update_chunk_progress(Database& db, const std::string& task_id, std::uint64_t chunk_index,
                           std::uint64_t downloaded, bool completed) {
  db.with_lock([&](sqlite3* conn) {
    // The statement is prepared anew on every call and changes at most the row of this task and
    // index.
    Statement update(conn,
                     "UPDATE download_chunks\n"
                     "             SET downloaded_bytes = ?1, completed = ?2\n"
                     "             WHERE task_id = ?3 AND chunk_index = ?4");
    update.bind(1, static_cast<std::int64_t>(downloaded))
        .bind(2, std::int64_t{completed ? 1 : 0})
        .bind(3, std::string_view(task_id))
        .bind(4, static_cast<std::int64_t>(chunk_index))
        .run();
  });
}

void delete_chunk_plan(Database& db, const std::string& task_id) {
  db.with_lock([&](sqlite3* conn) {
    Statement remove(conn, "DELETE FROM download_chunks WHERE task_id = ?1");
    remove.bind(1, std::string_view(task_id)).run();
  });
}

bool tiles_file(const std::vector<DownloadChunk>& chunks, std::uint64_t total_bytes) {
  std::uint64_t next = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const DownloadChunk& c = chunks[i];
    // For total 10, {0, 0-4} then {1, 5-9} passes; a gap (second starting at 6), an index out of
    // order or an end at or past 10 fails.
    if (c.index != i || c.start != next || c.end < c.start || c.end >= total_bytes) return false;
    if (c.downloaded > c.length()) return false;
    next = c.end + 1;
  }
  // An empty list is rejected even for a zero-byte file.
  return !chunks.empty() && next == total_bytes;
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload of status does not throw; a failed lookup gives a status that exists()
  // reads as false.
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

}  // namespace zephlane
