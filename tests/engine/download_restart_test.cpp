// A download survives its process being killed (SIGKILL) part-way, several times: each new
// process recovers the task from its row, resumes from the chunk rows and partial file, and the
// file that lands is the source's, byte for byte. The last run asks only for bytes that the
// rows did not already hold.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "auth/oauth_config.h"
#include "auth/token_store.h"
#include "engine/download_bench.h"
#include "engine/engine_test_support.h"
#include "http/http_test_support.h"
#include "platform/secret_store.h"
#include "support/scoped_env.h"

// posix_spawn gets this environment, so the child sees the variables set through ScopedEnv below.
extern char** environ;

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::md5_hex;
constexpr std::uint64_t MiB = 1024 * 1024;

// Runs the child binary on the given data directory. The destructor kills it, so an early test
// exit does not leave it running.
class CoreProcess {
 public:
  explicit CoreProcess(const fs::path& data_dir) {
    const std::string dir = data_dir.string();
    char* argv[] = {const_cast<char*>(ZEPHLANE_DOWNLOAD_CHILD_BIN), const_cast<char*>(dir.c_str()), nullptr};
    // EXPECT rather than ASSERT, since a constructor cannot return from the test.
    EXPECT_EQ(posix_spawn(&pid_, ZEPHLANE_DOWNLOAD_CHILD_BIN, nullptr, nullptr, argv, environ), 0);
  }
  ~CoreProcess() { kill_now(); }
  void kill_now() {
    // pid_ is -1 before a spawn and after a kill, so a second kill_now or the destructor does
    // nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Totals over the task's chunk rows: row count, completed rows and bytes downloaded.
struct Progress {
  std::size_t chunks = 0;
  std::size_t completed = 0;
  std::uint64_t downloaded = 0;
};

TEST(DownloaderRestart, KilledProcessesResumeToTheRightBytes) {
  testing::ScopedEnv env;
  fakes::FakeGoogle fake;
  // The session bus points at a path that does not exist, so this process and the child reach no
  // real bus.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  // The fake serves HTTPS under the test CA. The URL variables below send Drive and token requests
  // to the fake.
  env.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
  env.set("ZEPHLANE_DRIVE_API_URL", fake.drive_api_url());
  env.set("ZEPHLANE_OAUTH_TOKEN_URL", fake.token_url());

  // The extra 123 bytes keep the size off any MiB boundary.
  const std::uint64_t size = 24 * MiB + 123;
  const std::string bytes = testing::random_bytes(size, 11);
  fake.put_item(
      {.id = "big", .name = "big.bin", .parents = {"root"}, .size = size, .md5_checksum = md5_hex(bytes)});
  fake.seed_file_content("big", bytes);
  fake.accept_token("good-token");
  // The bandwidth cap slows the transfer so that each kill point is reached while bytes are still
  // in flight.
  fake.set_bandwidth_cap(2 * MiB);

  testing::TempDir data;
  const fs::path target = data.path() / "downloads" / "big.bin";
  // The test keeps its own handle on the child's database, used to seed the rows and to watch the
  // chunk rows the child writes.
  auto db = Database::open(data.path() / kDatabaseFileName);
  {
    auth::store_oauth_config(*db, {"restart-tests.apps.example", "secret"});
    auto client = http::HttpClient::build(http::h2_client_settings(http::testing::test_ca_roots()));
    auth::TokenStore store(db, data.path(), client, platform::open_secret_store(), Clock::system(),
                           fake.token_url());
    // The access token expires 3600 seconds after now, so no refresh is needed during the run.
    store.save_stored_tokens({"good-token", "refresh-1", Clock::system()->wall_ms() / 1000 + 3600, "Bearer"});
    AppSettings settings = default_settings();
    settings.downloadStreams = 4;
    kv_set(*db, kSettingsKey, settings_to_json(settings).dump());
    // The only task is a queued row. Each child has to pick it up from the database.
    TransferTask task{.id = "restart-task",
                      .direction = TransferDirection::Download,
                      .status = TransferStatus::Queued,
                      .file_name = "big.bin",
                      .local_path = target.string(),
                      .drive_file_id = "big",
                      .md5_checksum = md5_hex(bytes),
                      .total_bytes = size};
    upsert_transfer(*db, task);
  }
  auto progress = [&] {
    Progress p;
    for (const auto& c : db->with_lock([](sqlite3* conn) { return load_chunk_plan(conn, "restart-task"); })) {
      ++p.chunks;
      p.completed += c.completed ? 1 : 0;
      p.downloaded += c.downloaded;
    }
    return p;
  };
  auto stored_status = [&] {
    return db->with_lock([](sqlite3* conn) {
      Statement s(conn, "SELECT status FROM transfers WHERE id = 'restart-task'");
      // An empty string means the row was not found.
      return s.step() ? s.text(0) : std::string();
    });
  };

  // Kill points: the plan saved with bytes still in flight, about a third, about two thirds.
  const std::function<bool(const Progress&)> kill_points[] = {
      [](const Progress& p) { return p.chunks > 0; },
      [](const Progress& p) { return p.chunks > 0 && p.completed * 3 >= p.chunks; },
      [](const Progress& p) { return p.chunks > 0 && p.completed * 3 >= p.chunks * 2; },
  };
  // Each kill point gets a fresh child that resumes where the previous one was killed. The child
  // is killed once the point is reached, or the test stops after 90 seconds.
  for (const auto& reached : kill_points) {
    CoreProcess core(data.path());
    ASSERT_TRUE(
        testing::EngineBench::eventually([&] { return reached(progress()); }, std::chrono::seconds(90)));
    core.kill_now();
    EXPECT_NE(stored_status(), "completed");
  }

  // Progress is captured before the last run, and the request log and the cap are cleared, so the
  // byte count below covers the final run only.
  const Progress before_last = progress();
  fake.clear_requests();
  fake.set_bandwidth_cap(0);
  CoreProcess core(data.path());
  ASSERT_TRUE(testing::EngineBench::eventually([&] { return stored_status() == "completed"; },
                                               std::chrono::seconds(90)));
  core.kill_now();

  EXPECT_EQ(testing::read_file(target), bytes);
  EXPECT_FALSE(fs::exists(target.string() + kPartialSuffix));
  std::uint64_t asked = 0;
  for (const auto& r : fake.requests()) {
    if (const auto range = testing::asked_range(r)) asked += range->last - range->first + 1;
  }
  // Ranges are inclusive, hence the +1. The last run may ask for no more than the bytes the rows
  // had not yet recorded.
  EXPECT_LE(asked, size - before_last.downloaded);
}

}  // namespace
}  // namespace zephlane
