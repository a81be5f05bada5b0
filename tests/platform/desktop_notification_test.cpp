// Desktop notifications: the Notify call goes out without waiting for its answer, and a
// notification server that takes the call and never answers holds it only a few seconds. Runs
// on the reveal tests' private bus (CTest entry platform.reveal), where a stand-in owns the
// notification server's name.
#include "platform/desktop_notification.h"

#include <gio/gio.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "support/bus_stand_in.h"

namespace zephlane {
namespace {

constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "</interface></node>";

TEST(NotificationOnBusTest, AServerThatNeverAnswersHoldsTheCallOnlyAWhile) {
  if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS"))
    GTEST_SKIP() << "needs a private session bus: run by its own CTest entry";
  testing::BusStandIn silent("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                             kNotificationsXml,
                             /*answers=*/false);
  ASSERT_TRUE(silent.owns_name());
  std::ostringstream logged;
  log::install_for_tests({*log::Filter::parse_strict("zephlane_lib=warn"), false}, logged);
  platform::show_desktop_notification({"Zephlane", "com.zephlane.desktop", "Hoàn tất", "Đã xong."});
  EXPECT_EQ(silent.calls(1).size(), 1u);
  // The outcome comes to this thread's default main context, as in the app's main loop.
  const auto given_up = [&] {
    return logged.str().find("the notification was not shown") != std::string::npos;
  };
  for (int i = 0; i < 300 && !given_up(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  log::reset_for_tests();
  EXPECT_TRUE(given_up()) << "the call still waits for the server";
  EXPECT_NE(logged.str().find("Timeout was reached"), std::string::npos) << logged.str();
}

}  // namespace
}  // namespace zephlane
