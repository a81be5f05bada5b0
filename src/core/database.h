// Database: the one SQLite connection of the back end behind one blocking mutex. Every
// statement or transaction runs inside one hold of the lock and never waits on anything
// else there, so this lock is always the innermost. A holder that ends abnormally (an
// exception other than AppError unwinding through it) poisons the lock for good.
//
//   auto db = Database::open(dir / "zephlane.sqlite3");
//   db->with_lock([&](sqlite3* conn) { Statement s(conn, "SELECT ..."); ... });
//   auto v = kv_get(*db, "app_settings");
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "core/error.h"

namespace zephlane {

inline constexpr const char* kDatabaseLockPoisoned = "Lỗi khóa cơ sở dữ liệu nội bộ.";

class Database {
 public:
  // Creates the parent folder, opens (or creates) the file and runs the schema script.
  static std::shared_ptr<Database> open(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    sqlite3* conn() const { return db_->conn_; }
    // Releases without poisoning; for errors that are results, not faults.
    void release();

   private:
    friend class Database;
    explicit Guard(Database* db);
    Database* db_;
    int exceptions_at_entry_;
  };

  // Waits for the lock; throws InvalidInput "Lỗi khóa cơ sở dữ liệu nội bộ." once poisoned.
  Guard lock();

  // Runs `fn(conn)` under the lock. An AppError thrown by `fn` is a result and leaves the
  // lock healthy; any other exception poisons it.
  template <typename Fn>
  auto with_lock(Fn&& fn) -> decltype(fn(static_cast<sqlite3*>(nullptr))) {
    Guard guard = lock();
    try {
      return fn(guard.conn());
    } catch (const AppError&) {
      guard.release();
      throw;
    }
  }

  bool poisoned() const;

 private:
  explicit Database(sqlite3* conn) : conn_(conn) {}
  sqlite3* conn_;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
};

// A prepared statement, finalized on destruction. SQLite failures throw AppError::Database.
class Statement {
 public:
  Statement(sqlite3* conn, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind_null(int index);
  Statement& bind(int index, const std::optional<std::string>& text);
  // True while a row is available; false when done.
  bool step();
  void run();  // steps to the end, expecting no rows
  // Makes the statement ready to run again with new bindings.
  Statement& reset();

  bool is_null(int column) const;
  std::string text(int column) const;  // throws Database when the column is not text
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;

 private:
  sqlite3* conn_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL without parameters (a batch, BEGIN, COMMIT, ...).
void exec_sql(sqlite3* conn, const char* sql);
[[noreturn]] void throw_sqlite(sqlite3* conn);

std::optional<std::string> kv_get(Database& db, std::string_view key);
void kv_set(Database& db, std::string_view key, std::string_view value);
// Reads one value and writes what `change` makes of it (none: leaves it as it is), in one write
// transaction, so a change another connection makes meanwhile is never written over. Throws
// AppError Database, or what `change` throws (then nothing is written).
void kv_update(Database& db, std::string_view key,
               const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change);

// One kv_store value read from a database file by a connection of its own that creates,
// changes and waits for nothing: none when there is no such file, table or row. Throws AppError
// Database when the file cannot be read at once (locked, damaged).
std::optional<std::string> kv_peek(const std::filesystem::path& file, std::string_view key);

}  // namespace zephlane
