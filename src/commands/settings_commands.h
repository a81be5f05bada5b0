// The two settings commands: `get_settings` answers the settings in force; `update_settings`
// sanitises, stores and applies a new record (throttle, limits, HTTP/3, scheduler wake).
#pragma once

#include "app/app_state.h"
#include "core/settings.h"

namespace zephlane {

class CommandTable;

AppSettings get_settings(AppState& state);
AppSettings update_settings(AppState& state, const AppSettings& settings);
void register_settings_commands(CommandTable& table);

}  // namespace zephlane
