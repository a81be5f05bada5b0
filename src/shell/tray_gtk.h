// The tray icon on GTK: a GtkStatusIcon named "main-tray" with the app icon, the idle
// tooltip, a left click that shows the main window and a right-click menu (see tray.h).
// Where no system tray is running the icon simply is not shown; the app works without it, and
// closing the window then quits instead of hiding it (see close_policy.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/tooltip_throttle.h"
#include "shell/tray.h"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace zephlane::shell {

class StatusIconTray final : public TrayIcon, public std::enable_shared_from_this<StatusIconTray> {
  friend class WeakTrayPort;

 public:
  // `icon_png` may be empty: the icon then has no image of its own.
  static std::shared_ptr<StatusIconTray> create(std::string_view icon_png, TrayMenuHooks hooks);
  ~StatusIconTray() override;

  void set_tooltip(const std::string& text) override;
  // Whether a tray shows the icon now (a desktop without one never embeds it).
  bool embedded() const;
  // The core's handle on this icon: it forwards tooltips but does not keep the icon alive, so
  // the icon's GTK objects always go with the shell, on the main thread.
  std::shared_ptr<TrayPort> weak_port();

 private:
  StatusIconTray(std::string_view icon_png, TrayMenuHooks hooks);
  static void post_tooltip(std::weak_ptr<StatusIconTray> tray, std::string text);
  void offer_tooltip(std::string text);  // main thread
  void schedule_pending();
  void apply_tooltip(const std::string& text);
  void on_menu_item(std::string_view id);

  TrayMenuHooks hooks_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  TooltipThrottle throttle_;
  unsigned timer_ = 0;
};

}  // namespace zephlane::shell
