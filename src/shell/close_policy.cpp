/*
 * Decides what a window's close request does, and reads minimizeToTray without blocking. The shell
 * feeds decide_close with the process-wide quitting flag and with the result of
 * minimize_to_tray_now.
 */
#include "shell/close_policy.h"

#include "core/settings.h"
#include "engine/transfer_engine.h"

namespace zephlane::shell {

std::atomic<bool>& quitting() {
  static std::atomic<bool> flag{false};
  return flag;
}

CloseAction decide_close(bool quitting, std::string_view window_label, std::optional<bool> minimize_to_tray,
                         bool tray_embedded) {
  if (quitting || window_label != kMainWindowLabel) return CloseAction::Close;
  // A hidden window with no icon to bring it back, or to quit from, could never be closed.
  if (!tray_embedded) return CloseAction::Close;
  // An unknown setting (nothing while a save holds it) counts as on, so the main window hides.
  return minimize_to_tray.value_or(true) ? CloseAction::Hide : CloseAction::Close;
}

std::optional<bool> minimize_to_tray_now(const TransferEngine* engine,
                                         const std::filesystem::path& database_file) {
  if (engine) {
    auto settings = engine->try_settings();
    if (!settings) return std::nullopt;
    return settings->minimizeToTray;
  }
  try {
    return peek_stored_settings(database_file).minimizeToTray;
  } catch (const AppError&) {
    return std::nullopt;
  }
}

}  // namespace zephlane::shell
