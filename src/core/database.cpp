/*
 * Wraps one SQLite connection. Opening creates the folder and the schema, and a mutex with a
 * poison flag guards every use. Statement handles prepared statements and typed column reads, and
 * the kv_store helpers read, write or transactionally update single values. SQLite failures become
 * AppError Database carrying SQLite's message.
 */
#include "core/database.h"

#include <exception>
#include <memory>
#include <utility>

namespace zephlane {
namespace {

// WAL journaling lets a second connection, such as kv_peek's, read while this one writes. Foreign
// keys are turned on so that deleting a transfer row cascades to its download_chunks rows.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS kv_store (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS transfers (
  id TEXT PRIMARY KEY,
  direction TEXT NOT NULL,
  status TEXT NOT NULL,
  file_name TEXT NOT NULL,
  local_path TEXT NOT NULL,
  drive_file_id TEXT,
  drive_parent_id TEXT,
  mime_type TEXT,
  md5_checksum TEXT,
  total_bytes INTEGER NOT NULL,
  transferred_bytes INTEGER NOT NULL,
  protocol TEXT NOT NULL DEFAULT 'H2',
  active_streams INTEGER NOT NULL DEFAULT 1,
  chunk_size_bytes INTEGER NOT NULL DEFAULT 16777216,
  resumable_uri TEXT,
  error_message TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS download_chunks (
  task_id TEXT NOT NULL,
  chunk_index INTEGER NOT NULL,
  start_byte INTEGER NOT NULL,
  end_byte INTEGER NOT NULL,
  downloaded_bytes INTEGER NOT NULL,
  completed INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (task_id, chunk_index),
  FOREIGN KEY (task_id) REFERENCES transfers(id) ON DELETE CASCADE
);
)sql";

}  // namespace

// A null connection only comes from a failed open, where SQLite has no handle to report a message
// from.
void throw_sqlite(sqlite3* conn) {
  throw AppError::database(conn ? sqlite3_errmsg(conn) : "out of memory");
}

void exec_sql(sqlite3* conn, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(conn, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite's own message buffer is preferred and then freed; the connection's last error is used
    // when no buffer was given.
    std::string text = message ? message : sqlite3_errmsg(conn);
    sqlite3_free(message);
    throw AppError::database(text);
  }
}

std::shared_ptr<Database> Database::open(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw AppError::io(ec);
  }
  sqlite3* conn = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // On failure SQLite may still hand back a handle, which is closed after its message has been
  // copied.
  if (sqlite3_open_v2(path.c_str(), &conn, flags, nullptr) != SQLITE_OK) {
    std::string text = conn ? sqlite3_errmsg(conn) : "out of memory";
    sqlite3_close(conn);
    throw AppError::database(text);
  }
  sqlite3_extended_result_codes(conn, 1);
  // When other connections hold the file lock, a statement waits up to 5 seconds before it fails
  // as busy.
  if (sqlite3_busy_timeout(conn, 5000) != SQLITE_OK) {
    std::string text = sqlite3_errmsg(conn);
    sqlite3_close(conn);
    throw AppError::database(text);
  }
  // The object owns the connection before the schema runs, so if the script throws, the destructor
  // still closes the connection.
  std::shared_ptr<Database> db(new Database(conn));
  exec_sql(conn, kSchema);
  return db;
}

Database::~Database() {
  sqlite3_close(conn_);
}

// Counts the exceptions in flight at construction, so the destructor can tell unwinding through
// the guard from a normal exit.
Database::Guard::Guard(Database* db) : db_(db), exceptions_at_entry_(std::uncaught_exceptions()) {}

// The moved-from guard is emptied, so the mutex is unlocked exactly once.
Database::Guard::Guard(Guard&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}

Database::Guard::~Guard() {
  if (!db_) return;
  // An exception leaving the holder's scope poisons the database. Because with_lock releases first
  // for AppError, this covers only the other exception types.
  if (std::uncaught_exceptions() > exceptions_at_entry_) db_->poisoned_ = true;
  db_->mutex_.unlock();
}

void Database::Guard::release() {
  if (db_) std::exchange(db_, nullptr)->mutex_.unlock();
}

Database::Guard Database::lock() {
  // Unlocks before throwing, so a poisoned database stays lockable and every later caller gets the
  // same error.
  mutex_.lock();
  if (poisoned_) {
    mutex_.unlock();
    throw AppError::invalid_input(kDatabaseLockPoisoned);
  }
  return Guard(this);
}

bool Database::poisoned() const {
  // The const_cast is needed because locking changes the mutex even for this read-only query.
  std::lock_guard lock(const_cast<std::mutex&>(mutex_));
  return poisoned_;
}

Statement::Statement(sqlite3* conn, std::string_view sql) : conn_(conn) {
  if (sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    throw_sqlite(conn);
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after binding.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    throw_sqlite(conn_);
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) throw_sqlite(conn_);
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) throw_sqlite(conn_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as busy or a constraint failure, throws with the connection's message.
  throw_sqlite(conn_);
}

void Statement::run() {
  while (step()) {
  }
}

Statement& Statement::reset() {
  sqlite3_reset(stmt_);
  return *this;
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
  // No conversion is done: an INTEGER or NULL column throws here instead of being turned into
  // text, which is why optional_text checks for NULL first.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
    throw AppError::database("Invalid column type at index: " + std::to_string(column) +
                             ", name: " + sqlite3_column_name(stmt_, column));
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The length comes from column_bytes, so text with embedded zero bytes is kept whole.
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    throw AppError::database("Invalid column type at index: " + std::to_string(column) +
                             ", name: " + sqlite3_column_name(stmt_, column));
  }
  return sqlite3_column_int64(stmt_, column);
}

namespace {

std::optional<std::string> read_kv(sqlite3* conn, std::string_view key) {
  Statement s(conn, "SELECT value FROM kv_store WHERE key = ?1");
  s.bind(1, key);
  // No row means the key has no stored value.
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void write_kv(sqlite3* conn, std::string_view key, std::string_view value) {
  // Upsert: inserts a new key, or replaces the value of an existing one.
  Statement s(conn,
              "INSERT INTO kv_store (key, value) VALUES (?1, ?2) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  s.bind(1, key).bind(2, value);
  s.run();
}

}  // namespace

std::optional<std::string> kv_get(Database& db, std::string_view key) {
  return db.with_lock([&](sqlite3* conn) { return read_kv(conn, key); });
}

void kv_set(Database& db, std::string_view key, std::string_view value) {
  db.with_lock([&](sqlite3* conn) { write_kv(conn, key, value); });
}

void kv_update(Database& db, std::string_view key,
               const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) {
  db.with_lock([&](sqlite3* conn) {
    // IMMEDIATE takes the write lock before reading, so no other connection can change the value
    // between the read and the write.
    exec_sql(conn, "BEGIN IMMEDIATE");
    try {
      if (const std::optional<std::string> value = change(read_kv(conn, key))) write_kv(conn, key, *value);
      exec_sql(conn, "COMMIT");
    } catch (...) {
      // Rolls back only while a transaction is still open, then rethrows the original error.
      if (!sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  });
}

std::optional<std::string> kv_peek(const std::filesystem::path& file, std::string_view key) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  sqlite3* conn = nullptr;
  // Read-write without create: a read-only connection cannot open a WAL file whose -shm is missing.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  const int opened = sqlite3_open_v2(file.c_str(), &conn, flags, nullptr);
  // Owns the handle from here on, so every return and throw closes it, including after a failed
  // open.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(conn, sqlite3_close);
  if (opened != SQLITE_OK) throw_sqlite(conn);
  // query_only makes this connection refuse any write.
  exec_sql(conn, "PRAGMA query_only = ON");
  // Checking for the table first avoids a prepare error on a file without kv_store; such a file
  // answers none.
  Statement table(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kv_store'");
  if (!table.step()) return std::nullopt;
  Statement s(conn, "SELECT value FROM kv_store WHERE key = ?1");
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

}  // namespace zephlane
