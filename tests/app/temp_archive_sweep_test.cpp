/*
 * Checks the start-up sweep of temp_archives. Each fixture lays out a previous run's job folders:
 * one referenced by an upload row, one unreferenced, one fresh, and a link to a folder outside.
 * All but the fresh folder are dated an hour back. Each test then builds the core or calls
 * sweep_temp_archives directly and checks what survives. Only old, unreferenced real folders are
 * removed; nothing is removed when another instance holds the data lock, when the transfers table
 * is unreadable, or when temp_archives is itself a link.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_state.h"
#include "engine/upload_enqueue.h"
#include "local/temp_archive_sweep.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

void make_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "zip";
}

// Dates a folder an hour back, as a job folder left by an earlier run would be.
void age(const fs::path& path) {
  // Access and modification times are both set an hour back. AT_SYMLINK_NOFOLLOW dates the link
  // itself rather than its target.
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class TempArchiveSweepTest : public ::testing::Test {
 protected:
  TempArchiveSweepTest() {
    env_.unset("SSL_CERT_FILE").unset("CURL_CA_BUNDLE");
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // A previous run: one archive whose upload row remains, others left behind.
    auto state = build();
    make_file(temps() / "job-queued" / "q.zip");
    // The upload row naming this archive keeps its folder through the sweep, even though it is
    // old.
    create_upload_task(*state->engine, temps() / "job-queued" / "q.zip", "root");
    make_file(temps() / "job-failed" / "f.zip");
    make_file(temps() / "job-fresh" / "n.zip");
    make_file(dir_.path() / "outside" / "keep.txt");
    // An old, unreferenced entry that is a link; the sweep must neither remove it nor follow it
    // outside.
    fs::create_symlink(dir_.path() / "outside", temps() / "job-link");
    for (const char* job : {"job-queued", "job-failed"}) age(temps() / job);
    age(temps() / "job-link");
  }
  std::shared_ptr<AppState> build() {
    return build_core_state({.data_dir = data(), .keep_awake_program = ""});
  }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path temps() const { return data() / "temp_archives"; }

  ScopedEnv env_;
  TempDir dir_;
};

TEST_F(TempArchiveSweepTest, StartRemovesOnlyOldUnreferencedJobFolders) {
  auto state = build();
  EXPECT_FALSE(fs::exists(temps() / "job-failed"));
  EXPECT_TRUE(fs::exists(temps() / "job-queued" / "q.zip"));
  EXPECT_TRUE(fs::exists(temps() / "job-fresh" / "n.zip"));  // newer than this process's start
  // The link survives, and so does the file it points to.
  EXPECT_TRUE(fs::is_symlink(temps() / "job-link"));
  EXPECT_TRUE(fs::exists(dir_.path() / "outside" / "keep.txt"));
}

TEST_F(TempArchiveSweepTest, SecondInstanceRemovesNothing) {
  // Holding the data folder's lock first makes the built state a second instance, and a second
  // instance skips the sweep.
  auto first = platform::DataDirLock::try_acquire(data());
  ASSERT_TRUE(first);
  auto state = build();
  EXPECT_FALSE(state->data_dir_lock);
  EXPECT_TRUE(fs::exists(temps() / "job-failed" / "f.zip"));
  first.reset();
  // The lock goes with its holder: the next start is the first instance again.
  state.reset();
  EXPECT_TRUE(build()->data_dir_lock);
  EXPECT_FALSE(fs::exists(temps() / "job-failed"));
}

TEST_F(TempArchiveSweepTest, UnreadableRowsRemoveNothing) {
  auto db = Database::open(data() / kDatabaseFileName);
  // Without the transfers table, the referenced archives cannot be known, so the sweep must remove
  // nothing.
  db->with_lock([](sqlite3* conn) { exec_sql(conn, "DROP TABLE transfers"); });
  sweep_temp_archives(temps(), *db, std::chrono::system_clock::now());
  EXPECT_TRUE(fs::exists(temps() / "job-failed" / "f.zip"));
}

TEST_F(TempArchiveSweepTest, LinkInPlaceOfTheFolderIsNotFollowed) {
  const fs::path real = dir_.path() / "real-temps";
  fs::rename(temps(), real);
  // temp_archives becomes a link to its moved contents, and the real job folder must stay.
  fs::create_symlink(real, temps());
  auto db = Database::open(data() / kDatabaseFileName);
  sweep_temp_archives(temps(), *db, std::chrono::system_clock::now());
  EXPECT_TRUE(fs::exists(real / "job-failed" / "f.zip"));
}

}  // namespace
}  // namespace zephlane
