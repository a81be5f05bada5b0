// What closing a window does: with minimizeToTray on (or the settings being written) the main
// window goes to the tray when its icon shows there; it closes otherwise (where no tray shows the
// icon too), and always once quitting. Before the engine exists the setting comes from the
// stored row.
#include "shell/close_policy.h"

#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace zephlane::shell {
namespace {

TEST(ClosePolicy, MainWindowGoesToTheTrayOnlyWhereTheIconShows) {
  struct Case {
    bool quitting;
    const char* label;
    std::optional<bool> minimize_to_tray;  // nothing: a settings save holds the lock
    bool tray_embedded;
    CloseAction action;
  };
  const Case cases[] = {
      {false, "main", true, true, CloseAction::Hide},
      {false, "main", true, false, CloseAction::Close},
      {false, "main", std::nullopt, true, CloseAction::Hide},
      {false, "main", std::nullopt, false, CloseAction::Close},
      {false, "main", false, true, CloseAction::Close},
      {false, "main", false, false, CloseAction::Close},
      {true, "main", true, true, CloseAction::Close},
      {true, "main", std::nullopt, false, CloseAction::Close},
      {false, "other", true, true, CloseAction::Close},
      {false, "other", std::nullopt, false, CloseAction::Close},
      {false, "Main", true, true, CloseAction::Close},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_close(c.quitting, c.label, c.minimize_to_tray, c.tray_embedded), c.action)
        << c.quitting << " " << c.label << " " << c.minimize_to_tray.value_or(-1) << " " << c.tray_embedded;
  }
}

TEST(ClosePolicy, MinimizeToTrayIsReadFromTheEnginesSettings) {
  for (bool on : {true, false}) {
    AppSettings settings = default_settings();
    settings.minimizeToTray = on;
    testing::CoreFixture core(settings);
    EXPECT_EQ(minimize_to_tray_now(core.state->engine.get(), core.dir.path() / "none.sqlite3"), on);
  }
}

// Before the engine is built a close reads the stored row, as the start will.
TEST(ClosePolicy, BeforeTheEngineTheStoredSettingCounts) {
  testing::TempDir dir;
  const auto file = dir.path() / kDatabaseFileName;
  EXPECT_EQ(minimize_to_tray_now(nullptr, file), true) << "a first start: the defaults";
  auto db = Database::open(file);
  EXPECT_EQ(minimize_to_tray_now(nullptr, file), true) << "no stored row: the defaults";
  AppSettings off = default_settings();
  off.minimizeToTray = false;
  kv_set(*db, kSettingsKey, settings_to_json(off).dump());
  EXPECT_EQ(minimize_to_tray_now(nullptr, file), false);
  kv_set(*db, kSettingsKey, "{not json");
  EXPECT_EQ(minimize_to_tray_now(nullptr, file), std::nullopt);
}

}  // namespace
}  // namespace zephlane::shell
