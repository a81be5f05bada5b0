/*
 * Reads and replaces the application settings held by the transfer engine, and registers both
 * operations as page commands that convert between AppSettings and JSON.
 */
#include "commands/settings_commands.h"

#include "commands/command_table.h"

namespace zephlane {

AppSettings get_settings(AppState& state) {
  return state.engine->settings();
}

AppSettings update_settings(AppState& state, const AppSettings& requested) {
  TransferEngine& engine = *state.engine;
  // Serialises concurrent updates, so the record that is stored and the one that is applied come
  // from the same request.
  std::lock_guard one_at_a_time(engine.settings_save_mutex);
  AppSettings settings = sanitize_settings(requested);
  // Stored first: when the write fails nothing in memory changes.
  kv_set(*engine.db, kSettingsKey, settings_to_json(settings).dump());
  engine.throttle.set_limit(settings.speedLimitMbps);
  engine.upload_limit.replace(settings.maxConcurrentUploads);
  engine.download_limit.replace(settings.maxConcurrentDownloads);
  // Only a true value is pushed to the pool; turning HTTP/3 off leaves http3_usable as it was.
  if (settings.enableHttp3) engine.pool.http3_usable->store(true);
  engine.replace_settings(settings);
  // Signals the engine's wake, so anything waiting on it sees the new limits and settings.
  engine.wake.notify();
  return settings;
}

void register_settings_commands(CommandTable& table) {
  table.add("get_settings",
            [](const CommandArgs&, AppState& state) { return settings_to_json(get_settings(state)); });
  table.add("update_settings", [](const CommandArgs& args, AppState& state) {
    AppSettings settings = args.record("settings", read_settings);
    return settings_to_json(update_settings(state, settings));
  });
}

}  // namespace zephlane
