// What closing a window does: hide the main window to the tray while minimizeToTray is on
// (or the settings are being written), close it otherwise, and always once quitting.
#include "shell/close_policy.h"

#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace zephlane::shell {
namespace {

TEST(ClosePolicy, MainWindowHidesWhileMinimizeToTrayIsOnOrUnreadable) {
  struct Case {
    bool quitting;
    const char* label;
    std::optional<bool> minimize_to_tray;  // nothing: a settings save holds the lock
    CloseAction action;
  };
  const Case cases[] = {
      {false, "main", true, CloseAction::Hide},           {false, "main", false, CloseAction::Close},
      {false, "main", std::nullopt, CloseAction::Hide},   {true, "main", true, CloseAction::Close},
      {true, "main", std::nullopt, CloseAction::Close},   {false, "other", true, CloseAction::Close},
      {false, "other", std::nullopt, CloseAction::Close}, {false, "Main", true, CloseAction::Close},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_close(c.quitting, c.label, c.minimize_to_tray), c.action)
        << c.quitting << " " << c.label << " " << c.minimize_to_tray.value_or(-1);
  }
}

TEST(ClosePolicy, MinimizeToTrayIsReadFromTheEnginesSettings) {
  EXPECT_EQ(minimize_to_tray_now(nullptr), std::nullopt);
  for (bool on : {true, false}) {
    AppSettings settings = default_settings();
    settings.minimizeToTray = on;
    testing::CoreFixture core(settings);
    EXPECT_EQ(minimize_to_tray_now(core.state->engine.get()), on);
  }
}

}  // namespace
}  // namespace zephlane::shell
