// The restart tests' bench: a data folder signed in against an in-process fake Google, with its
// settings stored, and the core run as a process of its own (ZEPHLANE_DOWNLOAD_CHILD_BIN) that
// recovers the stored tasks, resumes them and runs until the test kills it with SIGKILL.
//
//   RestartBench r(settings);
//   upsert_transfer(*r.db, task);
//   r.kill_when([&] { return r.stored_status(task.id) == "completed"; });
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>

#include "auth/oauth_config.h"
#include "auth/token_store.h"
#include "engine/engine_test_support.h"
#include "http/http_test_support.h"
#include "platform/secret_store.h"
#include "support/scoped_env.h"
#include "workers/transfer_bench.h"

extern char** environ;

namespace zephlane::testing {

class CoreProcess {
 public:
  explicit CoreProcess(const fs::path& data_dir) {
    const std::string dir = data_dir.string();
    char* argv[] = {const_cast<char*>(ZEPHLANE_DOWNLOAD_CHILD_BIN), const_cast<char*>(dir.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, ZEPHLANE_DOWNLOAD_CHILD_BIN, nullptr, nullptr, argv, environ), 0);
  }
  ~CoreProcess() { kill_now(); }
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A data folder signed in against a fake Google, the tasks stored in it, and the core processes
// that run them.
struct RestartBench {
  ScopedEnv env;
  fakes::FakeGoogle fake;
  TempDir data;
  std::shared_ptr<Database> db;

  explicit RestartBench(const AppSettings& settings) {
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    env.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
    env.set("ZEPHLANE_DRIVE_API_URL", fake.drive_api_url());
    env.set("ZEPHLANE_DRIVE_UPLOAD_URL", fake.upload_api_url());
    env.set("ZEPHLANE_OAUTH_TOKEN_URL", fake.token_url());
    fake.accept_token("good-token");
    db = Database::open(data.path() / kDatabaseFileName);
    auth::store_oauth_config(*db, {"restart-tests.apps.example", "client-secret-restart"});
    auto client = http::HttpClient::build(http::h2_client_settings(http::testing::test_ca_roots()));
    auth::TokenStore store(db, data.path(), client, platform::open_secret_store(), Clock::system(),
                           fake.token_url());
    store.write_tokens_entry(auth::kLegacyTokensAccount, store.fallback_path(),
                             {"good-token", "refresh-1", Clock::system()->wall_ms() / 1000 + 3600, "Bearer"});
    kv_set(*db, kSettingsKey, settings_to_json(settings).dump());
  }

  std::string stored_status(const std::string& task_id = "restart-task") {
    return db->with_lock([&](sqlite3* conn) {
      Statement s(conn, "SELECT status FROM transfers WHERE id = ?1");
      s.bind(1, std::string_view(task_id));
      return s.step() ? s.text(0) : std::string();
    });
  }

  // Runs a core until `reached`, then kills it; false when it never got there.
  bool kill_when(const std::function<bool()>& reached) {
    CoreProcess core(data.path());
    return EngineBench::eventually(reached, std::chrono::seconds(90));
  }
};

}  // namespace zephlane::testing
