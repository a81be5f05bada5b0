/*
 * Reads, clamps and writes the user's settings record. A stored JSON text goes through
 * json::parse_strict, then read_settings, which reads field by field through a RecordReader
 * limited to kKeys, then sanitize_settings; with no stored row the defaults are used.
 * settings_to_json writes the same thirteen keys in the same order. load_settings and
 * peek_stored_settings differ only in where the row comes from.
 */
#include "core/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/home_dir.h"
#include "core/utf8.h"

namespace zephlane {
namespace {

// The keys RecordReader accepts. A new AppSettings field needs an entry here as well as in
// read_settings and settings_to_json.
const std::vector<std::string_view> kKeys = {
    "downloadStreams", "uploadChunkMb",    "maxConcurrentUploads", "maxConcurrentDownloads",
    "enableHttp3",     "adaptiveChunking", "skipDuplicatesMd5",    "verifyDownloadMd5",
    "speedLimitMbps",  "downloadDir",      "minimizeToTray",       "notifyOnComplete",
    "keepAwake"};

// A JsonError from either parsing or reading becomes AppError::json. The defaults are returned as
// built, without going through sanitize_settings.
AppSettings settings_from_row(const std::optional<std::string>& stored) {
  if (!stored) return default_settings();
  try {
    return sanitize_settings(read_settings(json::parse_strict(*stored)));
  } catch (const JsonError& e) {
    throw AppError::json(e.what());
  }
}

}  // namespace

std::string default_download_dir() {
  auto home = home_dir();
  // With no home folder the result is "." and is resolved against the working directory.
  if (!home) return ".";
  return utf8_lossy((*home / "Downloads").native());
}

AppSettings default_settings() {
  AppSettings s;
  s.downloadDir = default_download_dir();
  return s;
}

AppSettings sanitize_settings(AppSettings s) {
  // Two ifs bound the u8 field to 1..16, so 0 becomes 1 and 200 becomes 16.
  if (s.downloadStreams == 0) s.downloadStreams = 1;
  if (s.downloadStreams > 16) s.downloadStreams = 16;
  s.uploadChunkMb = std::clamp<std::uint32_t>(s.uploadChunkMb, 4, 256);
  s.maxConcurrentUploads = std::clamp<std::uint64_t>(s.maxConcurrentUploads, 1, 16);
  s.maxConcurrentDownloads = std::clamp<std::uint64_t>(s.maxConcurrentDownloads, 1, 12);
  // NaN, the infinities and negative values all become 0.
  if (!std::isfinite(s.speedLimitMbps) || s.speedLimitMbps < 0) s.speedLimitMbps = 0;
  return s;
}

AppSettings read_settings(const Json& value) {
  json::RecordReader r(value, "AppSettings", kKeys);
  AppSettings s;
  // Each numeric read gets its field type's maximum and name. The useful ranges are applied later,
  // by sanitize_settings.
  s.downloadStreams = static_cast<std::uint8_t>(r.unsigned_int("downloadStreams", 0xFF, "u8"));
  s.uploadChunkMb = static_cast<std::uint32_t>(r.unsigned_int("uploadChunkMb", 0xFFFFFFFFu, "u32"));
  s.maxConcurrentUploads =
      r.unsigned_int("maxConcurrentUploads", std::numeric_limits<std::uint64_t>::max(), "u64");
  s.maxConcurrentDownloads =
      r.unsigned_int("maxConcurrentDownloads", std::numeric_limits<std::uint64_t>::max(), "u64");
  s.enableHttp3 = r.boolean("enableHttp3");
  s.adaptiveChunking = r.boolean("adaptiveChunking");
  s.skipDuplicatesMd5 = r.boolean("skipDuplicatesMd5");
  // Four fields are read with a fallback of true; all the others are read without one.
  s.verifyDownloadMd5 = r.boolean_or("verifyDownloadMd5", true);
  s.speedLimitMbps = r.f64("speedLimitMbps");
  s.downloadDir = r.string("downloadDir");
  s.minimizeToTray = r.boolean_or("minimizeToTray", true);
  s.notifyOnComplete = r.boolean_or("notifyOnComplete", true);
  s.keepAwake = r.boolean_or("keepAwake", true);
  return s;
}

Json settings_to_json(const AppSettings& s) {
  Json j = Json::object();
  j["downloadStreams"] = s.downloadStreams;
  j["uploadChunkMb"] = s.uploadChunkMb;
  j["maxConcurrentUploads"] = s.maxConcurrentUploads;
  j["maxConcurrentDownloads"] = s.maxConcurrentDownloads;
  j["enableHttp3"] = s.enableHttp3;
  j["adaptiveChunking"] = s.adaptiveChunking;
  j["skipDuplicatesMd5"] = s.skipDuplicatesMd5;
  j["verifyDownloadMd5"] = s.verifyDownloadMd5;
  j["speedLimitMbps"] = s.speedLimitMbps;
  j["downloadDir"] = s.downloadDir;
  j["minimizeToTray"] = s.minimizeToTray;
  j["notifyOnComplete"] = s.notifyOnComplete;
  j["keepAwake"] = s.keepAwake;
  return j;
}

AppSettings load_settings(Database& db) {
  return settings_from_row(kv_get(db, kSettingsKey));
}

AppSettings peek_stored_settings(const std::filesystem::path& database_file) {
  return settings_from_row(kv_peek(database_file, kSettingsKey));
}

}  // namespace zephlane
