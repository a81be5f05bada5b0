/*
 * Exercises get_settings and update_settings through the fixture's dispatcher. A read answers the
 * defaults without writing them. A save clamps out-of-range values, stores the record under
 * kSettingsKey, answers it and applies the new limits to the running TransferEngine. The last test
 * makes the database refuse the write and shows that nothing is applied when storing fails.
 */
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include "support/core_fixture.h"
#include "support/scoped_env.h"

namespace zephlane {
namespace {

using testing::CoreFixture;

// Copies j and replaces one key, so each case starts from the same defaults.
Json with(Json j, const char* key, Json v) {
  j[key] = std::move(v);
  return j;
}

// The default download folder is HOME joined with Downloads, and the settings key is still absent
// after the read.
TEST(SettingsCommandsTest, GetSettingsAnswersDefaultsWithoutStoringThem) {
  testing::ScopedEnv env;
  env.set("HOME", "/home/tester");
  CoreFixture core;
  CommandReply r = core.call("get_settings");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, settings_to_json(default_settings()));
  EXPECT_EQ(r.value["downloadDir"], "/home/tester/Downloads");
  EXPECT_EQ(kv_get(*core.db, kSettingsKey), std::nullopt);
}

TEST(SettingsCommandsTest, UpdateSanitisesStoresAndAnswers) {
  CoreFixture core;
  Json base = settings_to_json(default_settings());
  struct Case {
    const char* key;
    Json sent;
    Json kept;
  };
  // Each sent value is out of range: 0 streams becomes 1, 1000 MB chunks become 256, 20 downloads
  // become 12, and a negative speed becomes 0.0. The clamped value shows in the answer, the stored
  // JSON and a later read.
  const Case cases[] = {{"downloadStreams", 0, 1},
                        {"uploadChunkMb", 1000, 256},
                        {"maxConcurrentDownloads", 20, 12},
                        {"speedLimitMbps", -5, 0.0}};
  for (const auto& c : cases) {
    CommandReply r = core.call("update_settings", {{"settings", with(base, c.key, c.sent)}});
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value[c.key], c.kept);
    EXPECT_EQ(json::parse_strict(*kv_get(*core.db, kSettingsKey))[c.key], c.kept);
    EXPECT_EQ(core.call("get_settings").value[c.key], c.kept);
  }
  // A record without keepAwake saves it true; one without downloadDir is refused unchanged.
  Json no_keep = base;
  no_keep["keepAwake"] = false;
  // keepAwake is first saved as false, so the next save shows a missing key giving true rather
  // than keeping the stored false.
  core.call("update_settings", {{"settings", no_keep}});
  no_keep.erase("keepAwake");
  EXPECT_EQ(core.call("update_settings", {{"settings", no_keep}}).value["keepAwake"], true);

  Json no_dir = base;
  no_dir.erase("downloadDir");
  no_dir["downloadStreams"] = 3;
  // The record lacks downloadDir, so the whole save is refused and its downloadStreams 3 is never
  // stored.
  CommandReply refused = core.call("update_settings", {{"settings", no_dir}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "invalid args `settings` for command `update_settings`: missing field `downloadDir`");
  EXPECT_NE(core.call("get_settings").value["downloadStreams"], 3);
}

TEST(SettingsCommandsTest, SavingAppliesThrottleLimitsHttp3AndWakesTheScheduler) {
  CoreFixture core;
  TransferEngine& engine = *core.state->engine;
  Json s = settings_to_json(default_settings());

  auto old_uploads = engine.upload_limit.current();
  // Holds one permit of the current upload semaphore, as an upload that is running would.
  auto running = Semaphore::try_acquire(old_uploads);  // an upload that started before the change
  ASSERT_TRUE(running);
  engine.pool.http3_usable->store(false);  // a worker fell back from HTTP/3

  ASSERT_TRUE(core.call("update_settings",
                        {{"settings", with(with(s, "speedLimitMbps", 2.5), "maxConcurrentUploads", 2)}})
                  .ok);
  // 2.5 times 1024 times 1024 gives 2621440 bytes per second, and the bucket starts full at that
  // rate.
  EXPECT_EQ(engine.throttle.rate(), 2621440.0);
  EXPECT_EQ(engine.throttle.tokens(), 2621440.0);
  EXPECT_FALSE(engine.pool.http3_usable->load()) << "saving with HTTP/3 off leaves the flag";
  EXPECT_TRUE(engine.wake.pending());

  // A new upload limit swaps in a new semaphore rather than resizing the old one. The held permit
  // goes back to the old one, which then shows 8 free, while the new one keeps its 2.
  auto fresh = engine.upload_limit.current();
  EXPECT_NE(fresh, old_uploads);
  EXPECT_EQ(fresh->available(), 2u) << "the running upload's permit does not count against the new limit";
  running.reset();
  EXPECT_EQ(old_uploads->available(), 8u);
  EXPECT_EQ(fresh->available(), 2u);
  // The download limit, left at its default, shows 6 free permits.
  EXPECT_EQ(engine.download_limit.current()->available(), 6u);

  // Saving with HTTP/3 on sets the flag again, and the default speed limit gives rate 0.0.
  ASSERT_TRUE(core.call("update_settings", {{"settings", with(s, "enableHttp3", true)}}).ok);
  EXPECT_TRUE(engine.pool.http3_usable->load());
  EXPECT_EQ(engine.throttle.rate(), 0.0);
}

TEST(SettingsCommandsTest, AFailedSaveChangesNothing) {
  CoreFixture core;
  Json s = settings_to_json(default_settings());
  ASSERT_TRUE(core.call("update_settings", {{"settings", with(s, "downloadStreams", 4)}}).ok);
  // A trigger aborts every UPDATE on kv_store, so the second save fails on a row the first save
  // already wrote.
  core.db->with_lock([](sqlite3* c) {
    exec_sql(c,
             "CREATE TRIGGER refuse BEFORE UPDATE ON kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  });
  CommandReply r =
      core.call("update_settings", {{"settings", with(with(s, "downloadStreams", 9), "speedLimitMbps", 1)}});
  EXPECT_FALSE(r.ok);
  // The "disk full" text comes from the trigger. downloadStreams still 4 and rate still 0.0 show
  // that no part of the failed save was applied.
  EXPECT_EQ(r.value, "Lỗi cơ sở dữ liệu SQLite: disk full");
  EXPECT_EQ(core.call("get_settings").value["downloadStreams"], 4);
  EXPECT_EQ(core.state->engine->throttle.rate(), 0.0);
}

}  // namespace
}  // namespace zephlane
