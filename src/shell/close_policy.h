// What a close request of a window does. While the setting minimizeToTray is on, the main window
// goes to the tray instead of closing (the app keeps running) when a tray icon is there to bring
// it back. Where no tray shows the icon, closing quits as with the setting off: nothing else
// could bring the window back or end the app (transfers stay stored and come back at the next
// start). Once the tray's quit item has set `quitting`, or for any other window, the close goes
// ahead. The settings are only tried, never waited for: while a save holds them the window goes
// to the tray.
#pragma once

#include <atomic>
#include <filesystem>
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

// `minimize_to_tray` is nothing when the settings could not be read without waiting;
// `tray_embedded`: the tray icon is shown in a tray.
CloseAction decide_close(bool quitting, std::string_view window_label, std::optional<bool> minimize_to_tray,
                         bool tray_embedded);

// minimizeToTray without waiting: the engine's once it is built, before that the value stored in
// `database_file` (the defaults' on a first start); nothing while a save holds the engine's
// settings or the stored row cannot be read at once.
std::optional<bool> minimize_to_tray_now(const TransferEngine* engine,
                                         const std::filesystem::path& database_file);

}  // namespace zephlane::shell
