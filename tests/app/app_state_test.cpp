/*
 * Checks build_core_state over a temporary data folder. It covers what a first start creates, how
 * a stored settings row is read and clamped, which broken starts throw, and how a certificate file
 * named by SSL_CERT_FILE is treated. The fixture clears both certificate variables and points the
 * session bus at a missing socket, so every build in these tests runs without a Secret Service.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class AppStateTest : public ::testing::Test {
 protected:
  AppStateTest() {
    env_.unset("SSL_CERT_FILE").unset("CURL_CA_BUNDLE");
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");  // no Secret Service: files
  }
  std::shared_ptr<AppState> build() { return build_core_state({.data_dir = dir_.path() / "data"}); }
  ScopedEnv env_;
  TempDir dir_;
};

TEST_F(AppStateTest, FirstStartCreatesFoldersAndDatabaseButStoresNoSettings) {
  auto state = build();
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "data" / "thumbs"));
  EXPECT_EQ(state->thumbs_dir, dir_.path() / "data" / "thumbs");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "zephlane.sqlite3"));
  // A first start writes no settings row, yet the engine runs with the default settings.
  EXPECT_EQ(kv_get(*state->engine->db, kSettingsKey), std::nullopt);
  EXPECT_EQ(state->engine->settings(), default_settings());
  // The default pool holds 12 HTTP/2 clients and starts with HTTP/3 marked usable.
  EXPECT_EQ(state->engine->pool.h2.size(), 12u);
  EXPECT_TRUE(state->engine->pool.http3_usable->load());
  // One pool behind the Drive client and the engine: an HTTP/3 fall-back seen by one is seen by all.
  ASSERT_TRUE(state->token_store && state->drive);
  // Comparing the shared pointers proves that one flag object is shared, not two flags with equal
  // values.
  EXPECT_EQ(state->drive->pool().http3_usable, state->engine->pool.http3_usable);
  EXPECT_EQ(&state->drive->tokens(), state->token_store.get());
}

TEST_F(AppStateTest, LaterStartReadsAndClampsTheStoredRow) {
  {
    auto state = build();
    Json row = settings_to_json(default_settings());
    // 40 streams is clamped to 16, and 1.5 Mbps becomes 1.5 × 1,048,576 = 1,572,864 bytes per
    // second.
    row["downloadStreams"] = 40;
    row["speedLimitMbps"] = 1.5;
    kv_set(*state->engine->db, kSettingsKey, row.dump());
  }
  auto state = build();
  EXPECT_EQ(state->engine->settings().downloadStreams, 16);
  EXPECT_EQ(state->engine->throttle.rate(), 1572864.0);
}

TEST_F(AppStateTest, StartFailures) {
  {
    auto state = build();
    Json row = settings_to_json(default_settings());
    // A stored row without downloadDir must fail the next start with a JSON error instead of
    // falling back to defaults.
    row.erase("downloadDir");
    kv_set(*state->engine->db, kSettingsKey, row.dump());
  }
  try {
    build();
    FAIL() << "a row without downloadDir started";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Json);
    EXPECT_EQ(std::string(e.what()), "Lỗi JSON: missing field `downloadDir`");
  }

  TempDir other;
  std::ofstream(other.path() / "blocker") << "a file where a folder must go";
  // A regular file standing where a folder of the data path must go makes the start fail with
  // SetupError.
  EXPECT_THROW(build_core_state({.data_dir = other.path() / "blocker" / "data"}), SetupError);
}

TEST_F(AppStateTest, CertificateFileNamedByTheEnvironment) {
  env_.set("SSL_CERT_FILE", (dir_.path() / "missing.pem").string());
  // A missing certificate file is tolerated, while a file with undecodable content fails the
  // start.
  EXPECT_NO_THROW(build()) << "an unreadable file means no extra roots";

  std::ofstream(dir_.path() / "bad.pem")
      << "-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n";
  env_.set("SSL_CERT_FILE", (dir_.path() / "bad.pem").string());
  EXPECT_THROW(build(), SetupError);
}

}  // namespace
}  // namespace zephlane
