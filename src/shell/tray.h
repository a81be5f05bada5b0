// The tray icon: the app's presence beside its window. It carries the tooltip (the idle text
// "Zephlane — Sẵn sàng", later the live speeds), shows the main window on a left click, and
// opens the menu "Mở Zephlane", "Tạm dừng tất cả", "Tiếp tục tất cả", "Thoát hẳn Zephlane"
// on a right click. The menu items call the hooks below; pause_all and resume_all start the
// transfer engine's bulk pause and resume in the background.
#pragma once

#include <functional>
#include <string>

#include "core/tray_port.h"

namespace zephlane::shell {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayIdleTooltip = "Zephlane — Sẵn sàng";

struct TrayMenuHooks {
  std::function<void()> show_main_window;
  std::function<void()> pause_all;
  std::function<void()> resume_all;
  std::function<void()> quit;
};

struct TrayMenuItem {
  const char* id;
  const char* text;
};

// The menu's items, in order.
inline constexpr TrayMenuItem kTrayMenu[] = {
    {"show", "Mở Zephlane"},
    {"pause_all", "Tạm dừng tất cả"},
    {"resume_all", "Tiếp tục tất cả"},
    {"quit", "Thoát hẳn Zephlane"},
};

class TrayIcon : public TrayPort {
 public:
  // Safe from any thread; changes reach the icon at most once a second, the last one always.
  void set_tooltip(const std::string& text) override = 0;
};

}  // namespace zephlane::shell
