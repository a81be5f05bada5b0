// The stored task and chunk rows: whatever a damaged or older database holds is written into
// real rows of `transfers` and `download_chunks`, then the engine starts over them
// (recover_transfers: read_transfer_row, load_chunk_plan) and lists them for the page. A row it
// cannot read fails the start with AppError; one it reads gives a task within its documented
// ranges whose list the page can parse.
//
// Input: one value per line, the 18 transfer columns in kTransferColumns order, then chunk rows
// of five (chunk_index, start_byte, end_byte, downloaded_bytes, completed) under the task's id.
// A value is "n" (NULL), "i<integer>", "r<real>", "b<bytes>" (a blob), "t<text>" or other text.
#include <charconv>
#include <cstdint>
#include <string>

#include "core/json_read.h"
#include "engine/transfer_engine.h"
#include "engine/transfer_listing.h"
#include "fuzz_input.h"
#include "offline_core.h"
#include "shell/bridge_message.h"

using namespace zephlane;

namespace {

constexpr int kTransferColumnCount = 18;
constexpr int kChunkColumnCount = 5;
constexpr int kMaxChunkRows = 16;

void bind_value(sqlite3_stmt* statement, int index, std::string_view line) {
  const std::string_view rest = line.empty() ? line : line.substr(1);
  if (line == "n") {
    sqlite3_bind_null(statement, index);
    return;
  }
  if (line.starts_with('i')) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec == std::errc() && end == rest.data() + rest.size()) {
      sqlite3_bind_int64(statement, index, v);
      return;
    }
  }
  if (line.starts_with('r')) {
    double v = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec == std::errc() && end == rest.data() + rest.size()) {
      sqlite3_bind_double(statement, index, v);
      return;
    }
  }
  if (line.starts_with('b')) {
    sqlite3_bind_blob(statement, index, rest.data(), static_cast<int>(rest.size()), SQLITE_TRANSIENT);
    return;
  }
  const std::string_view text = line.starts_with('t') ? rest : line;
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds ?1 to `first` and the input's next `columns` values to the parameters after it, then
// steps the INSERT; false when the schema refuses the row (a NOT NULL, key or foreign key).
bool insert_row(sqlite3* conn, const std::string& sql, std::string_view first, fuzzing::FuzzInput& in,
                int columns) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    fuzzing::fail(sqlite3_errmsg(conn));
  }
  bind_value(statement, 1, first);
  for (int i = 2; i <= columns + 1; ++i) bind_value(statement, i, in.line());
  const bool ok = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  return ok;
}

void check_task(const TransferTask& task) {
  if (static_cast<int>(task.status) > static_cast<int>(TransferStatus::Skipped)) fuzzing::fail("status");
  if (task.active_streams < 1 || task.active_streams > 32) fuzzing::fail("streams out of 1..32");
  if (task.direction == TransferDirection::Upload && !task.segments.empty()) fuzzing::fail("upload segments");
  if (is_active(task.status) || task.status == TransferStatus::Queued) fuzzing::fail("loaded as active");
  (void)tiles_file(task.segments, task.total_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::OfflineCore core;
  core.clear();
  fuzzing::FuzzInput in(data, size);
  const std::string_view id = in.line();  // also the chunk rows' task_id, typed alike
  const bool stored = core.db->with_lock([&](sqlite3* conn) {
    if (!insert_row(conn,
                    std::string("INSERT INTO transfers (") + kTransferColumns +
                        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                        "?17, ?18)",
                    id, in, kTransferColumnCount - 1)) {
      return false;
    }
    for (int row = 0; row < kMaxChunkRows && !in.empty(); ++row) {
      (void)insert_row(conn,
                       "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, "
                       "downloaded_bytes, completed) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       id, in, kChunkColumnCount);
    }
    return true;
  });
  if (!stored) return 0;

  std::shared_ptr<TransferEngine> engine;
  try {
    engine = recover_transfers(core.db, testing::offline_pool(), default_settings(), Clock::system());
  } catch (const AppError&) {
    return 0;  // an unreadable row fails the start with its error
  }
  for (const auto& [task_id, cell] : engine->snapshot()) check_task(cell->task);
  const std::string reply = shell::ok_reply(list_transfers(*engine));
  try {
    (void)json::parse_strict(reply);
  } catch (const JsonError& e) {
    fuzzing::fail("task list is not JSON: " + std::string(e.what()));
  }
  return 0;
}
