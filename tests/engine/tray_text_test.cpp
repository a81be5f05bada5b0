#include "engine/tray_text.h"

#include <gtest/gtest.h>

#include "shell/tray.h"

namespace zephlane {
namespace {

TEST(TrayTextTest, SpeedsInBinaryUnitsRoundedToEven) {
  const std::pair<double, const char*> cases[] = {
      {0, "0 B/s"},
      {0.5, "0 B/s"},  // exact tie: to even
      {1.5, "2 B/s"},
      {2.5, "2 B/s"},
      {1023.4, "1023 B/s"},
      {1023.6, "1024 B/s"},  // the unit is chosen before rounding
      {1024, "1.0 KB/s"},
      {1536, "1.5 KB/s"},
      {2304, "2.2 KB/s"},  // 2.25 KiB: tie to even
      {2816, "2.8 KB/s"},  // 2.75 KiB: tie to even
      {1048575, "1024.0 KB/s"},
      {1048576, "1.0 MB/s"},
      {5242880, "5.0 MB/s"},
      {1073741824, "1024.0 MB/s"},
  };
  for (auto [speed, text] : cases) EXPECT_EQ(tray_speed_text(speed), text) << speed;
}

TEST(TrayTextTest, BusyTooltipShowsBothDirectionsAndTheActiveCount) {
  EXPECT_EQ(tray_busy_tooltip(1536, 5242880, 2), "Zephlane — ↑ 1.5 KB/s • ↓ 5.0 MB/s (2 đang chạy)");
  EXPECT_EQ(tray_busy_tooltip(0, 0, 0), "Zephlane — ↑ 0 B/s • ↓ 0 B/s (0 đang chạy)");
}

// Idle means the text the icon starts with, so a quiet start never touches the icon.
TEST(TrayTextTest, IdleTextIsTheTrayIconsInitialText) {
  EXPECT_STREQ(kTrayIdleTooltip, shell::kTrayIdleTooltip);
}

}  // namespace
}  // namespace zephlane
