/*
 * Exercises Database against real SQLite files in a temporary folder: schema creation and journal
 * mode on first open, keeping a foreign transfers table, the key-value helpers, the read-only
 * kv_peek, chunk rows tied to their transfer, and how errors inside with_lock behave. Every query
 * goes through with_lock, which passes the raw connection to the callback and returns the
 * callback's result. A database error leaves the lock usable, but any other exception thrown by
 * the callback poisons it for the rest of the object's life.
 */
#include "core/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace zephlane {
namespace {

using testing::TempDir;

// Runs one query under the lock and returns column 0 of its first row as an integer. The query
// must yield a row.
std::int64_t count(Database& db, const std::string& sql) {
  return db.with_lock([&](sqlite3* conn) {
    Statement s(conn, sql);
    s.step();
    return s.integer(0);
  });
}

TEST(DatabaseTest, FirstOpenCreatesTablesAndReopenKeepsRows) {
  TempDir dir;
  // The "nested" folder does not exist yet, so this open only succeeds if it creates the missing
  // parent folder.
  auto path = dir.path() / "nested" / "zephlane.sqlite3";
  {
    auto db = Database::open(path);
    EXPECT_EQ(count(*db,
                    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                    "('kv_store', 'transfers', 'download_chunks')"),
              3);
    kv_set(*db, "k", "v");
    EXPECT_EQ(db->with_lock([](sqlite3* c) {
      Statement s(c, "PRAGMA journal_mode");
      s.step();
      return s.text(0);
    }),
              "wal");
  }
  auto db = Database::open(path);
  EXPECT_EQ(kv_get(*db, "k"), "v");
}

// A transfers table that already exists with other columns is neither dropped nor altered by open,
// so its row with odd = 1 can still be read.
TEST(DatabaseTest, ExistingTransfersTableWithOtherColumnsIsLeftAlone) {
  TempDir dir;
  auto path = dir.path() / "zephlane.sqlite3";
  {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
    exec_sql(conn, "CREATE TABLE transfers (id TEXT, odd INTEGER); INSERT INTO transfers VALUES ('a', 1);");
    sqlite3_close(conn);
  }
  auto db = Database::open(path);
  EXPECT_EQ(count(*db, "SELECT odd FROM transfers WHERE id = 'a'"), 1);
}

TEST(DatabaseTest, KeyValueStore) {
  TempDir dir;
  auto db = Database::open(dir.path() / "db.sqlite3");
  EXPECT_EQ(kv_get(*db, "never"), std::nullopt);
  kv_set(*db, "app_settings", "one");
  kv_set(*db, "app_settings", "two");
  EXPECT_EQ(kv_get(*db, "app_settings"), "two");
  // Setting the same key twice replaces the value instead of adding a second row.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM kv_store"), 1);
  // Quotes in keys and values are data, never SQL.
  kv_set(*db, "k'; DROP TABLE kv_store; --", "it's");
  EXPECT_EQ(kv_get(*db, "k'; DROP TABLE kv_store; --"), "it's");
}

// A peek creates and changes nothing: no file, no table and no row all read as none.
TEST(DatabaseTest, KeyValuePeekReadsWithoutCreatingAnything) {
  TempDir dir;
  const auto file = dir.path() / "peek.sqlite3";
  // A missing file reads as none, and the check right after shows the peek did not create it.
  EXPECT_EQ(kv_peek(file, "k"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  exec_sql(raw, "CREATE TABLE other (x)");
  sqlite3_close(raw);
  EXPECT_EQ(kv_peek(file, "k"), std::nullopt);
  auto db = Database::open(file);
  EXPECT_EQ(kv_peek(file, "k"), std::nullopt);
  kv_set(*db, "k", "v");
  EXPECT_EQ(kv_peek(file, "k"), "v");
  // 4096 bytes of 'x' are not a SQLite database, so the peek throws instead of reading the file as
  // empty.
  const auto damaged = dir.path() / "damaged.sqlite3";
  std::ofstream(damaged) << std::string(4096, 'x');
  EXPECT_THROW(kv_peek(damaged, "k"), AppError);
}

// Deleting transfer t1 also deletes its two chunk rows. Inserting a chunk row for a task that does
// not exist is refused with an AppError of kind Database.
TEST(DatabaseTest, ChunkRowsFollowTheirTransfer) {
  TempDir dir;
  auto db = Database::open(dir.path() / "db.sqlite3");
  db->with_lock([](sqlite3* c) {
    exec_sql(c,
             "INSERT INTO transfers (id, direction, status, file_name, local_path, total_bytes, "
             "transferred_bytes, created_at, updated_at) VALUES ('t1', 'download', 'paused', 'f', '/f', 10, "
             "0, 1, 1);"
             "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, downloaded_bytes) "
             "VALUES ('t1', 0, 0, 4, 0), ('t1', 1, 5, 9, 0);");
  });
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM download_chunks"), 2);
  db->with_lock([](sqlite3* c) { exec_sql(c, "DELETE FROM transfers WHERE id = 't1'"); });
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM download_chunks"), 0);

  try {
    db->with_lock([](sqlite3* c) {
      exec_sql(c,
               "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, downloaded_bytes) "
               "VALUES ('nobody', 0, 0, 1, 0)");
    });
    FAIL() << "orphan chunk row was accepted";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Database);
  }
  // A database error is a result, not a fault: the lock stays usable.
  EXPECT_FALSE(db->poisoned());
  EXPECT_EQ(kv_get(*db, "x"), std::nullopt);
}

// A std::logic_error thrown inside with_lock passes through unchanged but marks the lock poisoned.
// Later reads and writes, tried twice here to show the state stays, throw an InvalidInput AppError
// with a fixed message.
TEST(DatabaseTest, AHolderThatFailsAbnormallyPoisonsTheLockForGood) {
  TempDir dir;
  auto db = Database::open(dir.path() / "db.sqlite3");
  kv_set(*db, "k", "v");
  EXPECT_THROW(db->with_lock([](sqlite3*) -> int { throw std::logic_error("fault"); }), std::logic_error);
  EXPECT_TRUE(db->poisoned());
  for (int i = 0; i < 2; ++i) {
    try {
      kv_get(*db, "k");
      FAIL() << "read through a poisoned lock";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
      EXPECT_EQ(e.display(), "Dữ liệu đầu vào không hợp lệ: Lỗi khóa cơ sở dữ liệu nội bộ.");
    }
    EXPECT_THROW(kv_set(*db, "k", "w"), AppError);
  }
}

// A folder cannot be opened as a database file, and the failure surfaces as an AppError of kind
// Database, not as a raw SQLite code.
TEST(DatabaseTest, UnopenableFileIsADatabaseError) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "is-a-folder");
  try {
    Database::open(dir.path() / "is-a-folder");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Database);
  }
}

}  // namespace
}  // namespace zephlane
