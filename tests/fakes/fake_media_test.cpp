// The fake's media and export answers under scripted faults: bent ranges, error statuses and cut
// bodies, checked through libcurl over real TLS on loopback.
#include <curl/curl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_google.h"
#include "fakes/fake_test_client.h"

namespace zephlane::fakes {
namespace {

using namespace zephlane::fakes::testing;
using nlohmann::json;

// Ten bytes whose values match their offsets, so an expected body shows which range was served:
// "234" is bytes 2 to 4 of the 10.
constexpr const char* kDigits = "0123456789";

// Copies kAuthorized and appends the extra header lines after its own; `extra` is taken by value
// so each string can be moved in.
FetchOptions authorized_with(std::vector<std::string> extra) {
  FetchOptions o = kAuthorized;
  for (auto& h : extra) o.headers.push_back(std::move(h));
  return o;
}

// Each bent answer is well-formed (curl takes it whole, its length matching what was sent) and
// leaves the connection usable: the next request reuses it and gets the true answer.
TEST(FakeGoogleMedia, RangeAnswersBendOneMediaAnswerOnAUsableConnection) {
  struct Case {
    std::string name;
    RangeAnswer how;
    std::string range;  // "" for none
    long status;
    std::string content_range;  // "" when there must be none
    std::string body;
  };
  // Worked rows: Short halves the asked span, so bytes=2-7 (six bytes) becomes 2-4, a one-byte ask
  // stays one byte, and no Range header means the whole 10 cut to 0-4. WrongOffset moves the start
  // by one, so 2-5 becomes 3-6, 7-9 is clipped to 8-9, and 9- comes back as 0-0. A start of 10 is
  // past the end and stays a 416 under any bend.
  const std::vector<Case> cases = {
      {"short", RangeAnswer::Short, "bytes=2-7", 206, "bytes 2-4/10", "234"},
      {"short keeps at least a byte", RangeAnswer::Short, "bytes=4-4", 206, "bytes 4-4/10", "4"},
      {"short without a range", RangeAnswer::Short, "", 206, "bytes 0-4/10", "01234"},
      {"empty", RangeAnswer::Empty, "bytes=3-6", 206, "bytes 3-6/10", ""},
      {"oversized", RangeAnswer::Oversized, "bytes=2-5", 206, "bytes 2-9/10", "23456789"},
      {"whole file as 200", RangeAnswer::Whole200, "bytes=2-5", 200, "", kDigits},
      {"wrong offset", RangeAnswer::WrongOffset, "bytes=2-5", 206, "bytes 3-6/10", "3456"},
      {"wrong offset clipped at the end", RangeAnswer::WrongOffset, "bytes=7-9", 206, "bytes 8-9/10", "89"},
      {"wrong offset from the last byte", RangeAnswer::WrongOffset, "bytes=9-", 206, "bytes 0-0/10", "0"},
      {"an unsatisfiable range stays 416", RangeAnswer::Oversized, "bytes=10-", 416, "bytes */10", ""},
  };
  FakeGoogle fake;
  fake.put_item({.id = "item", .name = "digits.txt", .mime_type = "text/plain"});
  fake.seed_file_content("item", kDigits);
  // Content is seeded with no put_item, so the loop below checks that media answers also bend for
  // an id the model doesn't list.
  fake.seed_file_content("orphan", kDigits);  // content without an item
  for (const std::string id : {"item", "orphan"}) {
    const std::string route = "GET /drive/v3/files/" + id;
    const std::string path = "/drive/v3/files/" + id + "?alt=media";
    for (const Case& c : cases) {
      SCOPED_TRACE(id + ": " + c.name);
      // A fresh Client for each case, so a connects count of 0 on the second fetch can only mean
      // it reused the connection the bent answer came on.
      Client client;
      const FetchOptions o = c.range.empty() ? kAuthorized : authorized_with({"Range: " + c.range});
      // Queued for one request only: the bent fetch takes it, and the follow-up below gets the
      // true answer.
      fake.push_fault(route, {.range_answer = c.how});
      const Fetched bent = client.fetch(fake.port(), path, o);
      EXPECT_EQ(bent.code, CURLE_OK) << curl_easy_strerror(bent.code);
      EXPECT_EQ(bent.status, c.status);
      EXPECT_EQ(header_value(bent, "content-range"), c.content_range);
      // A 416 carries no range body, so only its status and Content-Range are compared.
      if (c.status != 416) {
        EXPECT_EQ(bent.body, c.body);
        // A Content-Length equal to the bytes received shows the bent answer was complete, not cut
        // short.
        EXPECT_EQ(header_value(bent, "content-length"), std::to_string(bent.body.size()));
      }

      // bytes=1-2 of kDigits is "12"; any other body would mean the bend outlived its one request.
      const Fetched next = client.fetch(fake.port(), path, authorized_with({"Range: bytes=1-2"}));
      EXPECT_EQ(next.connects, 0) << "the bent answer left its connection unusable";
      EXPECT_EQ(next.status, 206);
      EXPECT_EQ(next.body, "12");
    }
  }
}

// A route's metadata answer carries no media: a range fault leaves it alone.
TEST(FakeGoogleMedia, RangeAnswerLeavesMetadataAlone) {
  FakeGoogle fake;
  fake.seed_file_content("f", kDigits);
  fake.push_fault("GET /drive/v3/files/f", {.range_answer = RangeAnswer::Empty});
  // Without alt=media the request reads metadata; the seeded id alone is enough to get {"id":"f"}
  // back.
  const Fetched r = fetch(fake.port(), "/drive/v3/files/f?fields=id", kAuthorized);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), (json{{"id", "f"}}));
}

// content_length is what the fake announced, not what arrived: in "reset mid-body" bytes=2-7
// announces 6 but only 3 are sent; "bent then cut" announces Oversized's 2-9 (8 bytes) and stops
// after 2; "whole body, then cut" sends all 6 of an announced 7. curl reports each of these short
// bodies as CURLE_PARTIAL_FILE.
TEST(FakeGoogleMedia, ScriptedStatusesAndCutBodiesReachRangedMediaRequests) {
  struct Case {
    std::string name;
    Fault fault;
    CURLcode code;
    long status;
    std::string body;
    std::string content_length;  // as announced
  };
  const std::string error = R"({"error":{"code":503}})";
  const std::vector<Case> cases = {
      {"server error", {.status = 503, .body = error}, CURLE_OK, 503, error, std::to_string(error.size())},
      {"expired token", {.status = 401, .body = "{}"}, CURLE_OK, 401, "{}", "2"},
      {"gone", {.status = 404, .body = "{}"}, CURLE_OK, 404, "{}", "2"},
      {"reset mid-body", {.truncate_after = 3}, CURLE_PARTIAL_FILE, 206, "234", "6"},
      {"bent then cut",
       {.truncate_after = 2, .range_answer = RangeAnswer::Oversized},
       CURLE_PARTIAL_FILE,
       206,
       "23",
       "8"},
      {"whole body, then cut", {.announce_extra_byte = true}, CURLE_PARTIAL_FILE, 206, "234567", "7"},
      {"cut after a stall",
       {.truncate_after = 3, .stall_before_close = std::chrono::milliseconds(50)},
       CURLE_PARTIAL_FILE,
       206,
       "234",
       "6"},
  };
  FakeGoogle fake;
  fake.put_item({.id = "item", .name = "digits.txt"});
  fake.seed_file_content("item", kDigits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.push_fault("GET /drive/v3/files/item", c.fault);
    // bytes=2-7 is six bytes, "234567", which the unfaulted follow-up must return in full.
    const FetchOptions ranged = authorized_with({"Range: bytes=2-7"});
    const Fetched r = fetch(fake.port(), "/drive/v3/files/item?alt=media", ranged);
    EXPECT_EQ(r.code, c.code) << curl_easy_strerror(r.code);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(header_value(r, "content-length"), c.content_length);

    // Each case queues exactly one fault, so this second request must find the queue empty and get
    // a clean 206.
    const Fetched after = fetch(fake.port(), "/drive/v3/files/item?alt=media", ranged);
    EXPECT_EQ(after.status, 206);
    EXPECT_EQ(after.body, "234567");
  }
}

TEST(FakeGoogleMedia, ControlApiScriptsRangeAnswers) {
  // control_api turns on the /_control/fault endpoint, which scripts faults from JSON instead of
  // push_fault.
  FakeGoogle fake(FakeGoogleOptions{.control_api = true});
  fake.seed_file_content("f", kDigits);
  // Posts {"route", "fault"} as JSON with no Authorization header; the status of this call is the
  // control API's answer, not the media route's.
  auto control = [&](const json& fault) {
    return fetch(fake.port(), "/_control/fault",
                 {.method = "POST",
                  .headers = {"Content-Type: application/json"},
                  .body = json{{"route", "GET /drive/v3/files/f"}, {"fault", fault}}.dump()});
  };
  struct Case {
    std::string name;
    std::string content_range;
    std::string body;
  };
  // Names are the JSON spellings of each RangeAnswer, all asked as bytes=2-5: Short gives two of
  // the four bytes (2-3) and whole200 drops Content-Range.
  const std::vector<Case> cases = {{"short", "bytes 2-3/10", "23"},
                                   {"empty", "bytes 2-5/10", ""},
                                   {"oversized", "bytes 2-9/10", "23456789"},
                                   {"whole200", "", kDigits},
                                   {"wrongOffset", "bytes 3-6/10", "3456"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(control({{"rangeAnswer", c.name}}).status, 200);
    const Fetched r =
        fetch(fake.port(), "/drive/v3/files/f?alt=media", authorized_with({"Range: bytes=2-5"}));
    EXPECT_EQ(header_value(r, "content-range"), c.content_range);
    EXPECT_EQ(r.body, c.body);
  }
  // A rangeAnswer name the control API doesn't know is refused with 400.
  EXPECT_EQ(control({{"rangeAnswer", "sideways"}}).status, 400);
}

TEST(FakeGoogleExport, AnswersWorkspaceItemsInTheAskedTypeAndRefusesTheRest) {
  FakeGoogle fake;
  // Only the doc gets seeded bytes; the sheet and the locked presentation export an empty body
  // with a 200.
  fake.put_item({.id = "doc", .name = "Notes", .mime_type = "application/vnd.google-apps.document"});
  fake.seed_file_content("doc", "%PDF-1.4 notes");
  fake.put_item({.id = "sheet", .name = "Sums", .mime_type = "application/vnd.google-apps.spreadsheet"});
  // Its resource_key means an export must send "id/key" in X-Goog-Drive-Resource-Keys; without it
  // the fake answers 404 as if the id were unknown.
  fake.put_item({.id = "locked",
                 .name = "Plan",
                 .mime_type = "application/vnd.google-apps.presentation",
                 .resource_key = "rk"});
  fake.put_item({.id = "folder", .name = "Dir", .mime_type = "application/vnd.google-apps.folder"});
  fake.put_item({.id = "png", .name = "p.png", .mime_type = "image/png"});
  fake.seed_file_content("png", "PNG");
  // Content with no item behind it is refused as fileNotExportable (403), unlike an unknown id,
  // which is 404.
  fake.seed_file_content("orphan", "bytes");

  struct Case {
    std::string name;
    std::string path;
    std::vector<std::string> headers;
    long status;
    std::string reason_or_body;  // the error's reason, or the body of a 200
  };
  const std::string pdf = "?mimeType=application%2Fpdf";
  const std::vector<Case> cases = {
      {"a document", "/drive/v3/files/doc/export" + pdf, {}, 200, "%PDF-1.4 notes"},
      {"a document with nothing seeded", "/drive/v3/files/sheet/export?mimeType=text%2Fcsv", {}, 200, ""},
      {"with its resource key",
       "/drive/v3/files/locked/export" + pdf,
       {"X-Goog-Drive-Resource-Keys: locked/rk"},
       200,
       ""},
      {"without its resource key", "/drive/v3/files/locked/export" + pdf, {}, 404, "notFound"},
      {"no mimeType", "/drive/v3/files/doc/export", {}, 400, "required"},
      {"a binary file", "/drive/v3/files/png/export" + pdf, {}, 403, "fileNotExportable"},
      {"a folder", "/drive/v3/files/folder/export" + pdf, {}, 403, "fileNotExportable"},
      {"content without an item", "/drive/v3/files/orphan/export" + pdf, {}, 403, "fileNotExportable"},
      {"an unknown id", "/drive/v3/files/nope/export" + pdf, {}, 404, "notFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fetched r = fetch(fake.port(), c.path, authorized_with(c.headers));
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.reason_or_body);
      // The expected Content-Type is the mimeType the path asked for, csv for the sheet row and
      // pdf for the rest.
      const std::string asked = c.path.find("csv") != std::string::npos ? "text/csv" : "application/pdf";
      EXPECT_EQ(header_value(r, "content-type"), asked);
    } else {
      // Parsed without exceptions, so a body that isn't JSON fails the checks below instead of
      // throwing out of the loop.
      const json body = json::parse(r.body, nullptr, false);
      EXPECT_EQ(body["error"]["code"], c.status);
      EXPECT_EQ(body["error"]["errors"][0]["reason"], c.reason_or_body);
    }
  }

  // No kAuthorized options, so there is no bearer token and the export is refused with 401.
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/files/doc/export" + pdf).status, 401);
  // Two faults are queued on the same route and taken in order: the first request gets the 503,
  // the second is cut after 4 bytes ("%PDF"), and the third finds the queue empty and gets the
  // whole seeded body.
  fake.push_fault("GET /drive/v3/files/doc/export", {.status = 503, .body = "{}"});
  fake.push_fault("GET /drive/v3/files/doc/export", {.truncate_after = 4});
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/files/doc/export" + pdf, kAuthorized).status, 503);
  const Fetched cut = fetch(fake.port(), "/drive/v3/files/doc/export" + pdf, kAuthorized);
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, "%PDF");
  EXPECT_EQ(fetch(fake.port(), "/drive/v3/files/doc/export" + pdf, kAuthorized).body, "%PDF-1.4 notes");
}

}  // namespace
}  // namespace zephlane::fakes
