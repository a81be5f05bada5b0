// Drive file records from Google's JSON and to the page's JSON; id checks; query escaping.
#include <gtest/gtest.h>

#include "core/error.h"
#include "drive/drive_file.h"

namespace zephlane::drive {
namespace {

// Both the strict parse and the record reading can throw JsonError, and the tests below catch it
// by that type whichever step raises it.
DriveFile read(const std::string& text) {
  return drive_file_from_json(json::parse_strict(text));
}

// Absent or null keys take defaults: mime type application/octet-stream, size 0, no optional texts
// and no parents. Extra keys such as kind are ignored.
TEST(DriveFileReader, ReadsGoogleItems) {
  struct Case {
    const char* name;
    std::string json;
    DriveFile expected;
  };
  // The folder flag comes from the mime type alone, so the folder case sets only mimeType and
  // reads as a folder of size 0.
  const std::string folder(kFolderMime);
  const std::vector<Case> cases = {
      {"every key",
       R"({"kind":"drive#file","id":"f1","name":"a.txt","mimeType":"text/plain","size":"1048576",
           "modifiedTime":"2024-05-01T10:00:00.000Z","md5Checksum":"abc","thumbnailLink":"https://lh3.googleusercontent.com/t",
           "parents":["p1","p2"]})",
       {"f1",
        "a.txt",
        "text/plain",
        1048576,
        "2024-05-01T10:00:00.000Z",
        "abc",
        "https://lh3.googleusercontent.com/t",
        false,
        {"p1", "p2"}}},
      {"only id and name",
       R"({"id":"f2","name":"b"})",
       {"f2", "b", "application/octet-stream", 0, std::nullopt, std::nullopt, std::nullopt, false, {}}},
      {"nulls count as absent",
       R"({"id":"f3","name":"c","mimeType":null,"size":null,"modifiedTime":null,"md5Checksum":null,"thumbnailLink":null,"parents":null})",
       {"f3", "c", "application/octet-stream", 0, std::nullopt, std::nullopt, std::nullopt, false, {}}},
      {"folder without size",
       R"({"id":"d1","name":"Docs","mimeType":")" + folder + R"("})",
       {"d1", "Docs", folder, 0, std::nullopt, std::nullopt, std::nullopt, true, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.json), c.expected);
  }
}

// Size is a text made of an optional plus and decimal digits, leading zeros allowed, up to
// 18446744073709551615. Anything else, including the empty text, a lone sign and one past that
// maximum, reads as 0 instead of failing the record.
TEST(DriveFileReader, SizesAreDecimalTexts) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"1048576", 1048576},
      {"+5", 5},
      {"007", 7},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"-5", 0},
      {"12a", 0},
      {" 12", 0},
      {"1e3", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, size] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read(R"({"id":"f","name":"n","size":")" + std::string(text) + R"("})").size, size);
  }
}

// Each message names a missing field, a duplicate field, or an invalid type with what was found
// and what was expected. A number in size fails the whole record, unlike a size text that cannot
// be read.
TEST(DriveFileReader, RefusesMalformedItems) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"n"})", "missing field `id`"},
      {R"({"id":"f"})", "missing field `name`"},
      {R"({"id":null,"name":"n"})", "invalid type: null, expected a string"},
      {R"({"id":"f","name":"n","size":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"f","name":"n","parents":"p"})", "invalid type: string \"p\", expected a sequence"},
      {R"({"id":"f","name":"n","parents":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"f","name":"n","mimeType":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["f","n"])", "invalid type: sequence, expected struct DriveFileWire"},
      {R"({"id":"f","id":"g","name":"n"})", "duplicate field `id`"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      read(text);
      ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// A page needs files, while nextPageToken is optional and its absence marks the last page. Each
// item is read by the same rules, so one item without a name fails the whole page.
TEST(DriveFileReader, ReadsListingPages) {
  const auto page = drive_file_page_from_json(
      json::parse_strict(R"({"nextPageToken":"t2","files":[{"id":"a","name":"x"},{"id":"b","name":"y"}]})"));
  ASSERT_EQ(page.files.size(), 2u);
  EXPECT_EQ(page.files[1].id, "b");
  EXPECT_EQ(page.next_page_token, "t2");
  EXPECT_FALSE(drive_file_page_from_json(json::parse_strict(R"({"files":[]})")).next_page_token);
  EXPECT_THROW(drive_file_page_from_json(json::parse_strict(R"({"nextPageToken":"t"})")), JsonError);
  EXPECT_THROW(drive_file_page_from_json(json::parse_strict(R"({"files":[{"id":"a"}]})")), JsonError);
}

// Keys come out in a fixed order with isFolder added. Size is written as a bare JSON number even
// at the 64-bit maximum, absent texts become null, and quotes are escaped while non-ASCII letters
// stay as they are.
TEST(DriveFileWriter, WritesThePagesKeysInOrder) {
  const DriveFile file{"f1",
                       "bé \"q\".txt",
                       "text/plain",
                       18446744073709551615ULL,
                       "2024-05-01T10:00:00Z",
                       std::nullopt,
                       std::nullopt,
                       false,
                       {"p1"}};
  EXPECT_EQ(
      serialize_drive_file(file),
      R"({"id":"f1","name":"bé \"q\".txt","mimeType":"text/plain","size":18446744073709551615,)"
      R"("modifiedTime":"2024-05-01T10:00:00Z","md5Checksum":null,"thumbnailLink":null,"isFolder":false,"parents":["p1"]})");
  // An empty list writes as [], and a longer list joins records with commas and no spaces.
  EXPECT_EQ(serialize_drive_files({}), "[]");
  // A record read with null parents writes parents as an empty array, not null.
  const DriveFile bare =
      read(R"({"id":"d","name":"D","mimeType":"application/vnd.google-apps.folder","parents":null})");
  EXPECT_EQ(
      serialize_drive_files({bare, bare}),
      "[" +
          std::string(
              R"({"id":"d","name":"D","mimeType":"application/vnd.google-apps.folder","size":0,)"
              R"("modifiedTime":null,"md5Checksum":null,"thumbnailLink":null,"isFolder":true,"parents":[]})") +
          "," +
          R"({"id":"d","name":"D","mimeType":"application/vnd.google-apps.folder","size":0,)"
          R"("modifiedTime":null,"md5Checksum":null,"thumbnailLink":null,"isFolder":true,"parents":[]})" +
          "]");
}

// In these cases ASCII letters, digits, hyphen and underscore pass at lengths from 1 to 128. The
// four pseudo ids pass only when the second argument allows them, matched exactly, so Trash passes
// as a plain id and "Root " fails. Every refusal is InvalidInput, and its payload carries the id
// as given.
TEST(DriveIds, DriveIdCheck) {
  struct Case {
    std::string id;
    bool pseudo;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"1AbC-_9", false, true},
      {std::string(128, 'a'), false, true},
      {std::string(129, 'a'), false, false},
      {"", false, false},
      {" abc", false, false},
      {"a.b", false, false},
      {"a/b", false, false},
      {"ãb", false, false},
      // The pseudo ids name views, never an item to act on.
      {"root", false, false},
      {"trash", false, false},
      {"shared-drives", false, false},
      {"shared-with-me", false, false},
      {"root", true, true},
      {"trash", true, true},
      {"shared-drives", true, true},
      {"shared-with-me", true, true},
      {"Root ", true, false},
      {"Trash", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.ok) {
      EXPECT_NO_THROW(validate_drive_id(c.id, c.pseudo));
      continue;
    }
    try {
      validate_drive_id(c.id, c.pseudo);
      ADD_FAILURE() << "accepted";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
      EXPECT_EQ(e.payload(), "ID Google Drive không hợp lệ: " + c.id);
    }
  }
}

// validate_file_id trims white space at both ends, ideographic and no-break spaces included, and
// returns the trimmed id. A 500-character id passes here, whereas validate_drive_id refuses 129
// characters. A slash or a space inside fails, and every refusal shows the same fixed text without
// the id.
TEST(DriveIds, FileIdCheckTrims) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  1Ab-_z \n", "1Ab-_z"},
      {"\xE3\x80\x80id\xC2\xA0", "id"},  // ideographic and no-break spaces
      {std::string(500, 'x'), std::string(500, 'x')},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"a/b", std::nullopt},
      {"a b", std::nullopt},
      {"\xE2\x80\x8Bid", std::nullopt},  // a zero-width space is not white space
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    if (expected) {
      EXPECT_EQ(validate_file_id(input), *expected);
      continue;
    }
    try {
      validate_file_id(input);
      ADD_FAILURE() << "accepted";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.");
    }
  }
}

// Backslashes are doubled before quotes get their backslash. In the other order the backslash
// added for a quote would be doubled as well, giving four backslashes and a quote for the second
// input instead of three.
TEST(DriveQuery, EscapesBackslashesBeforeQuotes) {
  EXPECT_EQ(escape_query_text("x'y\\z"), "x\\'y\\\\z");
  EXPECT_EQ(escape_query_text("\\'"), "\\\\\\'");
  // Double quotes, asterisks, spaces and non-ASCII letters pass unchanged.
  EXPECT_EQ(escape_query_text("a\"b*c ñ"), "a\"b*c ñ");
}

}  // namespace
}  // namespace zephlane::drive
