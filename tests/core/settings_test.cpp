/*
 * Tests the AppSettings pipeline: default_settings with a download folder under HOME,
 * sanitize_settings clamping each numeric field into its range, read_settings decoding a JSON
 * object or a positional array with exact error texts, and load_settings reading the stored row
 * from the key-value store. kFullRow is the default settings JSON with a fixed download folder,
 * and most cases edit a parsed copy of it. A stored row is clamped when loaded but not rewritten,
 * and any unreadable row fails with a Json error.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

const char* kFullRow =
    R"({"downloadStreams":8,"uploadChunkMb":32,"maxConcurrentUploads":8,"maxConcurrentDownloads":6,)"
    R"("enableHttp3":false,"adaptiveChunking":true,"skipDuplicatesMd5":true,"verifyDownloadMd5":true,)"
    R"("speedLimitMbps":0.0,"downloadDir":"/home/u/Downloads","minimizeToTray":true,"notifyOnComplete":true,)"
    R"("keepAwake":true})";

// Parsed with parse_strict, so the fixture text itself must be valid JSON.
Json full_row() {
  return json::parse_strict(kFullRow);
}

// Returns the JsonError message from read_settings, or the empty string when the value is
// accepted.
std::string read_error(const Json& value) {
  try {
    read_settings(value);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "";
}

TEST(SettingsTest, DefaultsAndTheirJson) {
  ScopedEnv env;
  env.set("HOME", "/home/tester");
  AppSettings s = default_settings();
  EXPECT_EQ(
      settings_to_json(s).dump(),
      R"({"downloadStreams":8,"uploadChunkMb":32,"maxConcurrentUploads":8,"maxConcurrentDownloads":6,)"
      R"("enableHttp3":false,"adaptiveChunking":true,"skipDuplicatesMd5":true,"verifyDownloadMd5":true,)"
      R"("speedLimitMbps":0.0,"downloadDir":"/home/tester/Downloads","minimizeToTray":true,)"
      R"("notifyOnComplete":true,"keepAwake":true})");
  env.set("HOME", "/home/b\xff");  // not UTF-8: replaced, not dropped
  EXPECT_EQ(default_download_dir(), "/home/b\xEF\xBF\xBD/Downloads");
}

// Each case sets one field out of range, and the check gives the clamped result: downloadStreams 0
// becomes 1 and 40 becomes 16, uploadChunkMb stays within 4 to 256, uploads within 1 to 16,
// downloads at most 12. A negative, NaN or infinite speed limit becomes 0, while 2.5 is kept.
// downloadDir is not changed.
TEST(SettingsTest, SanitizeClampsEachRangeAndIsIdempotent) {
  struct Case {
    void (*set)(AppSettings&);
    void (*check)(const AppSettings&);
  };
  const Case cases[] = {
      {[](AppSettings& s) { s.downloadStreams = 0; },
       [](const AppSettings& s) { EXPECT_EQ(s.downloadStreams, 1); }},
      {[](AppSettings& s) { s.downloadStreams = 40; },
       [](const AppSettings& s) { EXPECT_EQ(s.downloadStreams, 16); }},
      {[](AppSettings& s) { s.uploadChunkMb = 1; },
       [](const AppSettings& s) { EXPECT_EQ(s.uploadChunkMb, 4u); }},
      {[](AppSettings& s) { s.uploadChunkMb = 1000; },
       [](const AppSettings& s) { EXPECT_EQ(s.uploadChunkMb, 256u); }},
      {[](AppSettings& s) { s.maxConcurrentUploads = 0; },
       [](const AppSettings& s) { EXPECT_EQ(s.maxConcurrentUploads, 1u); }},
      {[](AppSettings& s) { s.maxConcurrentUploads = 17; },
       [](const AppSettings& s) { EXPECT_EQ(s.maxConcurrentUploads, 16u); }},
      {[](AppSettings& s) { s.maxConcurrentDownloads = 20; },
       [](const AppSettings& s) { EXPECT_EQ(s.maxConcurrentDownloads, 12u); }},
      {[](AppSettings& s) { s.speedLimitMbps = -5; },
       [](const AppSettings& s) { EXPECT_EQ(s.speedLimitMbps, 0.0); }},
      {[](AppSettings& s) { s.speedLimitMbps = std::nan(""); },
       [](const AppSettings& s) { EXPECT_EQ(s.speedLimitMbps, 0.0); }},
      {[](AppSettings& s) { s.speedLimitMbps = std::numeric_limits<double>::infinity(); },
       [](const AppSettings& s) { EXPECT_EQ(s.speedLimitMbps, 0.0); }},
      {[](AppSettings& s) { s.speedLimitMbps = 2.5; },
       [](const AppSettings& s) { EXPECT_EQ(s.speedLimitMbps, 2.5); }},
      {[](AppSettings& s) { s.downloadDir = "  not checked "; },
       [](const AppSettings& s) { EXPECT_EQ(s.downloadDir, "  not checked "); }},
  };
  // Each case starts from the defaults, so only the field under test differs. A second sanitize
  // must change nothing.
  for (const auto& c : cases) {
    AppSettings s = default_settings();
    c.set(s);
    AppSettings once = sanitize_settings(s);
    c.check(once);
    EXPECT_EQ(sanitize_settings(once), once);
  }
}

// Each error names the mismatch and the expected type. For example, 300 does not fit
// downloadStreams' u8, and a positional array must have 13 elements, one for each field.
TEST(SettingsTest, ReadingRefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    Json value;
    std::string error;
  };
  // without and with edit a copy of the full row and leave every other key valid, so the only
  // error is the one under test.
  auto without = [](const char* key) {
    Json j = full_row();
    j.erase(key);
    return j;
  };
  auto with = [](const char* key, Json v) {
    Json j = full_row();
    j[key] = std::move(v);
    return j;
  };
  const Case cases[] = {
      {"missing required key", without("downloadDir"), "missing field `downloadDir`"},
      {"missing number", without("speedLimitMbps"), "missing field `speedLimitMbps`"},
      {"out of u8", with("downloadStreams", 300), "invalid value: integer `300`, expected u8"},
      {"negative count", with("maxConcurrentUploads", -1), "invalid value: integer `-1`, expected u64"},
      {"fraction count", with("uploadChunkMb", 1.5), "invalid type: floating point `1.5`, expected u32"},
      {"null bool", with("keepAwake", nullptr), "invalid type: null, expected a boolean"},
      {"string bool", with("enableHttp3", "true"), "invalid type: string \"true\", expected a boolean"},
      {"wrong top-level", Json("x"), "invalid type: string \"x\", expected struct AppSettings"},
      {"short array", Json::array({1, 2}), "invalid length 2, expected struct AppSettings with 13 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.value), c.error) << c.what;
}

// The four boolean keys are set to false, then keepAwake is removed. It reads back as true, so a
// missing optional key takes its default instead of failing. The unknown key is ignored, and the
// integer 3 is accepted for the double field.
TEST(SettingsTest, ReadingAcceptsDefaultsForOptionalKeysArraysAndUnknownKeys) {
  Json j = full_row();
  for (const char* key : {"verifyDownloadMd5", "minimizeToTray", "notifyOnComplete", "keepAwake"})
    j[key] = false;
  j.erase("keepAwake");
  j["somethingNew"] = {1, 2};
  j["speedLimitMbps"] = 3;  // any JSON number
  AppSettings s = read_settings(j);
  EXPECT_TRUE(s.keepAwake);
  EXPECT_FALSE(s.minimizeToTray);
  EXPECT_EQ(s.speedLimitMbps, 3.0);

  Json array = Json::array();
  // The values come out in the order settings_to_json writes them, and read_settings accepts that
  // positional array and gives back equal settings.
  for (const auto& v : settings_to_json(s)) array.push_back(v);
  EXPECT_EQ(read_settings(array), s);
}

// With no stored row, load returns the defaults and does not write them. A stored downloadStreams
// of 40 loads as 16, but the row keeps 40.
TEST(SettingsTest, StoredRowAtStart) {
  TempDir dir;
  auto db = Database::open(dir.path() / "zephlane.sqlite3");
  ScopedEnv env;
  env.set("HOME", "/home/tester");
  EXPECT_EQ(load_settings(*db), default_settings());
  EXPECT_EQ(kv_get(*db, kSettingsKey), std::nullopt) << "defaults are not stored";

  Json row = full_row();
  row["downloadStreams"] = 40;
  kv_set(*db, kSettingsKey, row.dump());
  EXPECT_EQ(load_settings(*db).downloadStreams, 16);
  EXPECT_EQ(kv_get(*db, kSettingsKey), row.dump()) << "the stored row keeps 40 until the next save";

  struct Bad {
    std::string text;
    std::string error;
  };
  // Inserted right after the opening brace, this adds a second keepAwake before the original one,
  // which the reader refuses as a duplicate field.
  std::string dup = kFullRow;
  dup.insert(1, R"("keepAwake":false,)");
  // Every bad row must fail with an AppError of kind Json. The display text is compared only where
  // a case gives one; the trailing-text, byte-order-mark and non-JSON cases leave it empty.
  const Bad bad[] = {
      {[] {
         Json j = full_row();
         j.erase("downloadDir");
         return j.dump();
       }(),
       "Lỗi JSON: missing field `downloadDir`"},
      {dup, "Lỗi JSON: duplicate field `keepAwake`"},
      {std::string(kFullRow) + " x", ""},
      {"\xEF\xBB\xBF" + std::string(kFullRow), ""},  // a byte-order mark is not JSON
      {"not json", ""},
  };
  for (const auto& b : bad) {
    kv_set(*db, kSettingsKey, b.text);
    try {
      load_settings(*db);
      FAIL() << b.text;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppErrorKind::Json) << b.text;
      if (!b.error.empty()) {
        EXPECT_EQ(e.display(), b.error);
      }
    }
  }
  // Trailing white space is accepted, while trailing text such as " x" is refused above.
  kv_set(*db, kSettingsKey, std::string(kFullRow) + " \n\t");  // trailing white space is fine
  EXPECT_NO_THROW(load_settings(*db));
}

}  // namespace
}  // namespace zephlane
