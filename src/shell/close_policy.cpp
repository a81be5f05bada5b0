#include "shell/close_policy.h"

#include "engine/transfer_engine.h"

namespace zephlane::shell {

std::atomic<bool>& quitting() {
  static std::atomic<bool> flag{false};
  return flag;
}

CloseAction decide_close(bool quitting, std::string_view window_label, std::optional<bool> minimize_to_tray) {
  if (quitting || window_label != kMainWindowLabel) return CloseAction::Close;
  return minimize_to_tray.value_or(true) ? CloseAction::Hide : CloseAction::Close;
}

std::optional<bool> minimize_to_tray_now(const TransferEngine* engine) {
  if (!engine) return std::nullopt;
  auto settings = engine->try_settings();
  if (!settings) return std::nullopt;
  return settings->minimizeToTray;
}

}  // namespace zephlane::shell
