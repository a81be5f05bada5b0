// What a close request of a window does. The main window hides instead of closing while the
// setting minimizeToTray is on (the app keeps running in the tray); once the tray's quit item
// has set `quitting`, or for any other window, the close goes ahead. The settings are only
// tried, never waited for: while a save holds them the window hides.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

namespace zephlane {
class TransferEngine;
}

namespace zephlane::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

// Set once by the tray's quit item (and the page's exit or restart); never cleared.
std::atomic<bool>& quitting();

enum class CloseAction { Close, Hide };

// `minimize_to_tray` is nothing when the settings could not be read without waiting.
CloseAction decide_close(bool quitting, std::string_view window_label, std::optional<bool> minimize_to_tray);

// The engine's minimizeToTray without waiting; nothing without an engine or while locked.
std::optional<bool> minimize_to_tray_now(const TransferEngine* engine);

}  // namespace zephlane::shell
