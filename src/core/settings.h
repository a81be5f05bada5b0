// AppSettings: the thirteen user settings. Stored as compact JSON under "app_settings",
// held in memory by the transfer engine, read with `get_settings` and replaced whole with
// `update_settings`. Every value read, from the database or the page, is clamped by
// sanitize_settings before use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/database.h"
#include "core/json_read.h"

namespace zephlane {

struct AppSettings {
  std::uint8_t downloadStreams = 8;
  std::uint32_t uploadChunkMb = 32;
  std::uint64_t maxConcurrentUploads = 8;
  std::uint64_t maxConcurrentDownloads = 6;
  bool enableHttp3 = false;
  bool adaptiveChunking = true;
  bool skipDuplicatesMd5 = true;
  bool verifyDownloadMd5 = true;
  double speedLimitMbps = 0.0;
  std::string downloadDir;
  bool minimizeToTray = true;
  bool notifyOnComplete = true;
  bool keepAwake = true;

  bool operator==(const AppSettings&) const = default;
};

inline constexpr const char* kSettingsKey = "app_settings";

// The user's download folder: the home folder joined with "Downloads", else ".".
std::string default_download_dir();
AppSettings default_settings();
AppSettings sanitize_settings(AppSettings settings);

// Reads an object (or a 13-element array in key order); throws JsonError.
AppSettings read_settings(const Json& value);
// Compact JSON, keys in declaration order.
Json settings_to_json(const AppSettings& settings);

// The settings at start: defaults without a stored row, else the stored row read and
// sanitised (not written back). Throws AppError (Database, Json, or a poisoned lock).
AppSettings load_settings(Database& db);
// The same read from a database file through kv_peek, for a caller that must not wait: the
// defaults without a file or a row. Throws AppError (Database, Json).
AppSettings peek_stored_settings(const std::filesystem::path& database_file);

}  // namespace zephlane
