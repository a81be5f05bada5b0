// The fake's Drive uploads through libcurl over real TLS on loopback: multipart bodies parsed byte
// for byte, resumable sessions chunk by chunk with their refusals, expiry and scripted partial
// acknowledgements and drops, and the same scripting through the control API.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <future>
#include <random>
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

// Size unit for the byte counts below, so chunk sizes read as multiples of 1024.
constexpr std::size_t kKiB = 1024;
// Resumable chunks that do not end the file must be whole multiples of this 262144-byte unit; the
// refusal test expects 400 for a 100-byte middle chunk, while a final chunk may have any length.
constexpr std::size_t kGranule = 256 * kKiB;
constexpr const char* kUpload = "/upload/drive/v3/files";
// Route key, method plus path without the query, under which push_fault and the control API's
// fault endpoint queue a fault for the next chunk PUT of any session.
constexpr const char* kSessionRoute = "PUT /upload/drive/v3/files";
// With this selector the answer carries exactly these six keys, which expect_stored compares as
// one whole JSON object.
constexpr const char* kRecordFields = "fields=id,name,mimeType,size,md5Checksum,parents";

// OpenSSL's own one-shot digest, independent of how the fake feeds it.
std::string reference_md5(const std::string& bytes) {
  // The buffer fits any digest; EVP_Digest sets length to the MD5 size of 16 bytes, giving 32 hex
  // characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string out;
  // Room for two hex digits and the terminating NUL, so snprintf never truncates a byte; 0x0a
  // becomes "0a".
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    out += pair;
  }
  return out;
}

// Deterministic for a given seed, so a failing case sees the same bytes on every run; only the low
// eight bits of each 32-bit draw are kept, so every byte value can occur.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// Frames one JSON metadata section and one media section with CRLF line ends and a closing
// "--boundary--" that has no CRLF after it unless `end` supplies one; with boundary "b", metadata
// "{}", type "text/plain" and media "x" it yields "--b\r\nContent-Type: application/json;
// charset=UTF-8\r\n\r\n{}\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--".
std::string multipart_body(const std::string& boundary, const std::string& metadata, const std::string& type,
                           const std::string& media, const std::string& end = "") {
  return "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n--" +
         boundary + "\r\nContent-Type: " + type + "\r\n\r\n" + media + "\r\n--" + boundary + "--" + end;
}

// Always sends the bearer token, so only the framing and metadata decide the answer; the free
// fetch builds a fresh Client, so every call opens its own connection.
Fetched post_multipart(const FakeGoogle& fake, const std::string& content_type, const std::string& body,
                       const std::string& query = kRecordFields) {
  return fetch(fake.port(), std::string(kUpload) + "?uploadType=multipart&" + query,
               {.method = "POST",
                .headers = {"Authorization: Bearer t", "Content-Type: " + content_type},
                .body = body});
}

// Starts a resumable session; the path of its address on the fake ("" when it did not start).
std::string start_session(const FakeGoogle& fake, const json& metadata, std::optional<std::size_t> total,
                          const std::string& query = kRecordFields) {
  // The declared media type is text/plain, which is why stored resumable items carry that
  // mimeType.
  std::vector<std::string> headers = {"Authorization: Bearer t", "Content-Type: application/json",
                                      "X-Upload-Content-Type: text/plain"};
  // Without a total the session's size stays unknown until a chunk or status query names it.
  if (total) headers.push_back("X-Upload-Content-Length: " + std::to_string(*total));
  const Fetched r = fetch(fake.port(), std::string(kUpload) + "?uploadType=resumable&" + query,
                          {.method = "POST", .headers = headers, .body = metadata.dump()});
  // A started session answers 200 with an empty body; its address travels only in the Location
  // header.
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "");
  // The last listed session is taken as the one this call created, so sessions must not be started
  // concurrently with it.
  const auto sessions = fake.upload_sessions();
  // An empty path signals failure; callers assert on it before sending chunks.
  if (r.status != 200 || sessions.empty()) return "";
  // The address repeats the start's query; the test client hands headers over lower-cased.
  const std::string path =
      std::string(kUpload) + "?uploadType=resumable&" + query + "&upload_id=" + sessions.back().upload_id;
  // Location holds the absolute address including the fake's base URL, whereas the returned path
  // is relative, since fetch rebuilds the URL from the port and the path.
  std::string expected = fake.base_url() + path;
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(header_value(r, "location"), expected);
  // The upload id is also echoed in its own header, and it must match the id in Location's query.
  EXPECT_EQ(header_value(r, "x-guploader-uploadid"), sessions.back().upload_id);
  return path;
}

// An empty content_range sends no Content-Range header at all, which the empty-file cases rely on;
// headers is taken by value, so appending never changes the caller's vector.
Fetched put(const FakeGoogle& fake, const std::string& session, const std::string& content_range,
            const std::string& body = "", std::vector<std::string> headers = {}) {
  if (!content_range.empty()) headers.push_back("Content-Range: " + content_range);
  headers.push_back("Content-Type: text/plain");
  return fetch(fake.port(), session, {.method = "PUT", .headers = headers, .body = body});
}

// Sends bytes [first, first + length) of `file` as one chunk.
Fetched put_chunk(const FakeGoogle& fake, const std::string& session, const std::string& file,
                  std::size_t first, std::size_t length, const std::string& total = "") {
  // Content-Range ends are inclusive: first 262144, length 100 and a file of 1000000 bytes give
  // "bytes 262144-262243/1000000"; passing "*" as total keeps the size unknown, and callers always
  // pass a positive length.
  const std::string range = "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                            "/" + (total.empty() ? std::to_string(file.size()) : total);
  return put(fake, session, range, file.substr(first, length));
}

Fetched status_query(const FakeGoogle& fake, const std::string& session, std::size_t total) {
  return put(fake, session, "bytes */" + std::to_string(total));
}

// Incomplete sessions answer 308; an empty result means no Range header, i.e. nothing received
// yet.
std::string acknowledged(const Fetched& r) {
  EXPECT_EQ(r.status, 308) << r.body;
  return header_value(r, "range");
}

// The Range header uses "=" and an inclusive end: 262144 bytes received gives "bytes=0-262143";
// callers map zero to "" themselves before calling.
std::string range_to(std::size_t received) {
  return "bytes=0-" + std::to_string(received - 1);
}

// Reads the newest session's count straight from the fake, independent of what the HTTP answers
// claimed.
std::size_t received(const FakeGoogle& fake) {
  const auto sessions = fake.upload_sessions();
  return sessions.empty() ? 0 : sessions.back().received;
}

// The answer and the stored item both hold the bytes, their size and MD5, and media hands them back.
void expect_stored(const FakeGoogle& fake, const Fetched& r, const std::string& bytes,
                   const std::string& name, const std::string& mime_type) {
  // ASSERT stops here on a non-200, so the lines below never read the id out of an error body.
  ASSERT_EQ(r.status, 200) << r.body;
  const json record = body_of(r);
  // The id is the only value taken from the answer itself; every other key is checked against the
  // bytes sent.
  const std::string id = record.value("id", "");
  EXPECT_EQ(record, (json{{"id", id},
                          {"name", name},
                          {"mimeType", mime_type},
                          {"size", std::to_string(bytes.size())},
                          {"md5Checksum", reference_md5(bytes)},
                          {"parents", {"root"}}}));
  // Checks the bytes held in memory first, then again as served over HTTP, so a fault in either
  // path shows separately.
  const auto content = fake.file_content(id);
  ASSERT_TRUE(content);
  // Compared with EXPECT_TRUE rather than EXPECT_EQ so a mismatch on megabytes of random bytes
  // prints sizes instead of the whole contents.
  EXPECT_TRUE(*content == bytes) << "stored " << content->size() << " bytes, sent " << bytes.size();
  // The media download must hand back the stored mimeType as its Content-Type.
  const Fetched media = fetch(fake.port(), "/drive/v3/files/" + id + "?alt=media", kAuthorized);
  EXPECT_TRUE(media.body == bytes);
  EXPECT_EQ(header_value(media, "content-type"), mime_type);
}

TEST(FakeUpload, MultipartStoresTheMediaByteForByte) {
  struct Case {
    std::string name;
    std::string content_type;
    std::string media;
    std::string end;  // after the closing delimiter
  };
  std::string binary;
  // All 256 byte values, including CR, LF and '-', must pass through the media section unchanged.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  binary += "\r\n--not-the-boundary\r\n\r\n-b0undary--b0undar";  // near-misses of the delimiter
  const std::vector<Case> cases = {
      {"empty file", "multipart/related; boundary=b0undary", "", ""},
      {"text", "multipart/related; boundary=b0undary", "hello\r\n", "\r\n"},
      {"every byte value", "multipart/related; boundary=b0undary", binary, ""},
      {"quoted boundary", "Multipart/Related; boundary=\"b0undary\"", random_bytes(70'000, 1), ""},
  };
  // One fake serves every case, each adding its own item, so the cases share no expected state
  // beyond their own ids.
  FakeGoogle fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body =
        multipart_body("b0undary", json{{"name", c.name}}.dump(), "image/png", c.media, c.end);
    expect_stored(fake, post_multipart(fake, c.content_type, body), c.media, c.name, "image/png");
  }

  // The metadata's mimeType wins over the media section's, and `fields` is honoured or defaulted.
  const std::string typed =
      multipart_body("b", R"({"name":"a.txt","mimeType":"text/csv"})", "image/png", "x");
  // fields=mimeType trims the answer to that single key.
  EXPECT_EQ(body_of(post_multipart(fake, "multipart/related; boundary=b", typed, "fields=mimeType")),
            (json{{"mimeType", "text/csv"}}));
  // Without `fields` the answer is files.create's default four keys; the id is copied from the
  // answer since it is generated.
  const json record =
      body_of(post_multipart(fake, "multipart/related; boundary=b", typed, "supportsAllDrives=true"));
  EXPECT_EQ(
      record,
      (json{{"kind", "drive#file"}, {"id", record["id"]}, {"name", "a.txt"}, {"mimeType", "text/csv"}}));
}

TEST(FakeUpload, MultipartRefusesWhatIsNotExactlyFramed) {
  const std::string type = "multipart/related; boundary=b";
  const std::string meta = R"({"name":"x"})";
  const std::string good = multipart_body("b", meta, "text/plain", "data");
  struct Case {
    std::string name;
    std::string content_type;
    std::string body;
    long status;
    std::string reason;
  };
  // Every case but the parent and JSON ones breaks the framing: a header naming "c" while the body
  // uses "b", a cut-off final "--", a CRLF-dash-dash-boundary inside the media even without a line
  // end after it, or a third section; each must be refused, never partly accepted.
  const std::vector<Case> cases = {
      {"no boundary", "multipart/related", good, 400, "badRequest"},
      {"not multipart", "application/json", good, 400, "badRequest"},
      {"another boundary", "multipart/related; boundary=c", good, 400, "badRequest"},
      {"a preamble", type, "preamble\r\n" + good, 400, "badRequest"},
      {"LF line ends", type, "--b\nContent-Type: application/json\n\n" + meta + "\n--b\n\ndata\n--b--", 400,
       "badRequest"},
      {"metadata alone", type, "--b\r\nContent-Type: application/json\r\n\r\n" + meta + "\r\n--b--", 400,
       "badRequest"},
      {"no closing delimiter", type, good.substr(0, good.size() - 2), 400, "badRequest"},
      {"the boundary inside the media", type, multipart_body("b", meta, "text/plain", "da\r\n--bta"), 400,
       "badRequest"},
      {"a third section", type, multipart_body("b", meta, "text/plain", "data\r\n--b\r\n\r\nmore"), 400,
       "badRequest"},
      {"junk after the end", type, good + "junk", 400, "badRequest"},
      {"metadata typed as text", type,
       "--b\r\nContent-Type: text/plain\r\n\r\n" + meta +
           "\r\n--b\r\nContent-Type: text/plain\r\n\r\ndata\r\n--b--",
       400, "badRequest"},
      {"broken JSON", type, multipart_body("b", R"({"name":)", "text/plain", "data"), 400, "parseError"},
      {"metadata not an object", type, multipart_body("b", "[]", "text/plain", "data"), 400, "parseError"},
      {"a missing parent", type, multipart_body("b", R"({"parents":["nope"]})", "text/plain", "data"), 404,
       "notFound"},
  };
  FakeGoogle fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each refusal is a Google-shaped error with the listed reason.
    expect_error(post_multipart(fake, c.content_type, c.body), c.status, c.reason);
  }
  // Same well-framed body as the last success below, but without Authorization, so only the token
  // decides this 401.
  expect_error(fetch(fake.port(), std::string(kUpload) + "?uploadType=multipart",
                     {.method = "POST", .headers = {"Content-Type: " + type}, .body = good}),
               401, "authError");
  // None of the refusals may leave an item behind.
  EXPECT_TRUE(fake.items().empty());
  EXPECT_EQ(post_multipart(fake, type, good).status, 200);  // the same connection path still works
}

TEST(FakeUpload, ResumableChunksAreAcknowledgedThenCompleteTheFile) {
  struct Case {
    std::string name;
    std::vector<std::size_t> chunks;  // their sum is the file's size
    bool announce_total;              // X-Upload-Content-Length, and the total in every Content-Range
  };
  // Sizes: 2*262144+262144+1000 = 787432 bytes, 5*262144+7 = 1310727, 262144*2+3 = 524291, 12345,
  // and 48 granules plus 5 = 12582917 bytes.
  const std::vector<Case> cases = {
      {"granule multiples then an odd tail", {2 * kGranule, kGranule, 1000}, true},
      {"one chunk past curl's 100-continue threshold", {5 * kGranule, 7}, true},
      {"total unknown until the last chunk", {kGranule, kGranule, 3}, false},
      {"a single odd chunk", {12345}, true},
      {"big enough to be hashed alongside", {32 * kGranule, 16 * kGranule, 5}, true},
  };
  FakeGoogle fake;
  // Pre-incremented per case, so every file has different bytes and a stale copy cannot pass.
  unsigned seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t size = 0;
    for (std::size_t n : c.chunks) size += n;
    const std::string file = random_bytes(size, ++seed);
    const std::string session =
        start_session(fake, {{"name", c.name}}, c.announce_total ? std::optional(size) : std::nullopt);
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(acknowledged(status_query(fake, session, size)), "");  // nothing yet: no Range

    std::size_t first = 0;
    // Every chunk but the last: each answer and a following status query must both report all
    // bytes so far, e.g. after the first case's first chunk first is 524288 and Range is
    // "bytes=0-524287".
    for (std::size_t i = 0; i + 1 < c.chunks.size(); ++i) {
      const Fetched r = put_chunk(fake, session, file, first, c.chunks[i], c.announce_total ? "" : "*");
      first += c.chunks[i];
      EXPECT_EQ(acknowledged(r), range_to(first));
      EXPECT_EQ(acknowledged(
                    put(fake, session, c.announce_total ? "bytes */" + std::to_string(size) : "bytes */*")),
                range_to(first));
      EXPECT_EQ(received(fake), first);
    }
    // The last chunk's default total is the file's size, which completes the upload and returns
    // the record.
    expect_stored(fake, put_chunk(fake, session, file, first, c.chunks.back()), file, c.name, "text/plain");
    // A status query after completion answers the same record with 200 instead of 308.
    expect_stored(fake, status_query(fake, session, size), file, c.name,
                  "text/plain");  // complete: the record
    // The session keeps the created item's id, and a later query returns that same id rather than
    // a new item.
    EXPECT_EQ(fake.upload_sessions().back().file_id.value_or(""),
              body_of(status_query(fake, session, size)).value("id", "?"));
  }
  // The start's fields shape the last answer; without any, files.create's default.
  const std::string session = start_session(fake, {{"name", "d"}}, 3, "supportsAllDrives=true");
  const json record = body_of(put(fake, session, "bytes 0-2/3", "abc"));
  EXPECT_EQ(record,
            (json{{"kind", "drive#file"}, {"id", record["id"]}, {"name", "d"}, {"mimeType", "text/plain"}}));
}

// Every refusal leaves the session as it was, so the upload still ends with exactly the file.
// Status queries that name the total while the final chunk is being turned into the item (its
// MD5 still catching up behind a large upload) wait for that item: one item, every answer its own.
TEST(FakeUpload, QueriesDuringTheFinalChunkAnswerTheOneItem) {
  FakeGoogle fake;
  // 48 MiB sent as one chunk, large enough that the item takes time to build after the bytes
  // arrive.
  const std::string file = random_bytes(48 << 20, 17);
  const std::string session = start_session(fake, {{"name", "big.bin"}}, file.size());
  std::atomic<bool> sent{false};
  std::vector<std::future<std::vector<long>>> queries;
  // Four pollers, each a fresh connection through the free fetch, query until the final chunk has
  // been answered; q.get() below waits for them before the captured locals go away.
  for (int i = 0; i < 4; ++i) {
    queries.push_back(std::async(std::launch::async, [&] {
      std::vector<long> statuses;
      while (!sent.load()) statuses.push_back(status_query(fake, session, file.size()).status);
      return statuses;
    }));
  }
  // The whole file as a single final chunk, so the session goes from zero straight to complete.
  const Fetched final_chunk = put_chunk(fake, session, file, 0, file.size());
  // Set only after the final answer arrives, so polls overlap the whole transfer and the
  // completion step.
  sent = true;
  expect_stored(fake, final_chunk, file, "big.bin", "text/plain");
  for (auto& q : queries) {
    // Each poll sees either an incomplete session or the finished record, never an error or a
    // second item.
    for (long status : q.get()) EXPECT_TRUE(status == 308 || status == 200) << status;
  }
  EXPECT_EQ(fake.items().size(), 1u);
}

TEST(FakeUpload, ResumableRefusesChunksThatDoNotFitAndKeepsTheBytesIntact) {
  FakeGoogle fake;
  // 3*262144+10 = 786442 bytes; after the first granule, valid next chunks start at 262144.
  const std::string file = random_bytes(3 * kGranule + 10, 7);
  const std::string total = std::to_string(file.size());
  const std::string session = start_session(fake, {{"name", "f.bin"}}, file.size());
  ASSERT_FALSE(session.empty());
  ASSERT_EQ(acknowledged(put_chunk(fake, session, file, 0, kGranule)), range_to(kGranule));

  // Same inclusive "bytes first-last/of" form as put_chunk, but with a free choice of total.
  auto range = [&](std::size_t first, std::size_t length, const std::string& of) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + of;
  };
  struct Case {
    std::string name;
    std::string content_range;
    std::string body;
    long status;
  };
  // Each case is refused or ignored at 262144 received: 100 bytes is no granule multiple, 524288
  // leaves a gap, a resent first granule of 'x' bytes is answered 308, a short body, a total other
  // than 786442, an end past the file, a missing "bytes " unit, a reversed range, and a body on a
  // status query.
  const std::vector<Case> cases = {
      {"not a granule multiple", range(kGranule, 100, total), file.substr(kGranule, 100), 400},
      {"a gap", range(2 * kGranule, kGranule, total), file.substr(2 * kGranule, kGranule), 400},
      {"already received", range(0, kGranule, total), std::string(kGranule, 'x'), 308},
      {"a body shorter than the range", range(kGranule, kGranule, total), "short", 400},
      {"another total", range(kGranule, kGranule, "999999999"), file.substr(kGranule, kGranule), 400},
      {"past the end", range(kGranule, 3 * kGranule, total), std::string(3 * kGranule, 'x'), 400},
      {"no unit", std::to_string(kGranule) + "-" + std::to_string(2 * kGranule - 1) + "/" + total,
       file.substr(kGranule, kGranule), 400},
      {"a reversed range", "bytes 9-3/" + total, "", 400},
      {"bytes on a status query", "bytes */" + total, "abc", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fetched r = put(fake, session, c.content_range, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 308) {
      // The resent granule is acknowledged without moving the range.
      EXPECT_EQ(header_value(r, "range"), range_to(kGranule));
    }
    // The count stays at one granule after every case, so no refusal stored bytes.
    EXPECT_EQ(received(fake), kGranule);
  }
  // The extra character changes the upload id, so the lookup fails.
  EXPECT_EQ(put(fake, session + "x", "bytes */" + total).status, 404);  // an unknown upload id
  // An id never issued answers 404 even when the path carries no other query fields.
  EXPECT_EQ(fetch(fake.port(), std::string(kUpload) + "?uploadType=resumable&upload_id=nope",
                  {.method = "PUT", .headers = {"Content-Range: bytes */5"}})
                .status,
            404);

  // Two granules from 262144 bring the total to 786432, ten bytes short of the file.
  ASSERT_EQ(acknowledged(put_chunk(fake, session, file, kGranule, 2 * kGranule)), range_to(3 * kGranule));
  // expect_stored compares with the file, so the 'x' bytes from the resent granule must not have
  // replaced the first granule.
  expect_stored(fake, put_chunk(fake, session, file, 3 * kGranule, 10), file, "f.bin", "text/plain");
  EXPECT_EQ(fake.items().size(), 1u);
}

TEST(FakeUpload, ResumableStartChecksTokenMetadataAndSize) {
  struct Case {
    std::string name;
    std::string query;
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string reason;
  };
  const std::string bearer = "Authorization: Bearer t";
  // Each case breaks one thing in the start: the token, the JSON, a field's type, a parent, a
  // non-numeric size, an unbalanced fields selector, or the uploadType value.
  const std::vector<Case> cases = {
      {"no token", "uploadType=resumable", {}, "{}", 401, "authError"},
      {"broken JSON", "uploadType=resumable", {bearer}, R"({"name":)", 400, "parseError"},
      {"a wrong field type", "uploadType=resumable", {bearer}, R"({"name":5})", 400, "invalid"},
      {"a missing parent", "uploadType=resumable", {bearer}, R"({"parents":["nope"]})", 404, "notFound"},
      {"a bad size",
       "uploadType=resumable",
       {bearer, "X-Upload-Content-Length: ten"},
       "{}",
       400,
       "badRequest"},
      {"a bad selector", "uploadType=resumable&fields=id,(", {bearer}, "{}", 400, "invalidParameter"},
      {"an unknown upload type", "uploadType=sideways", {bearer}, "{}", 400, "badRequest"},
  };
  FakeGoogle fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(fetch(fake.port(), std::string(kUpload) + "?" + c.query,
                       {.method = "POST", .headers = c.headers, .body = c.body}),
                 c.status, c.reason);
  }
  // None of the refused starts may leave a session behind.
  EXPECT_TRUE(fake.upload_sessions().empty());

  // A shared drive is a parent only for calls that support all drives.
  fake.put_shared_drive({.id = "team", .name = "Team"});
  // With supportsAllDrives the shared drive's id is accepted as a parent and the session starts.
  EXPECT_FALSE(start_session(fake, {{"parents", {"team"}}}, 1, "supportsAllDrives=true").empty());
  expect_error(fetch(fake.port(), std::string(kUpload) + "?uploadType=resumable",
                     {.method = "POST", .headers = {bearer}, .body = R"({"parents":["team"]})"}),
               404, "notFound");
}

TEST(FakeUpload, EmptyFileCompletesWithoutBytes) {
  struct Case {
    std::string name;
    std::string content_range;  // "" for none
    std::vector<std::string> headers;
    std::optional<std::size_t> announced;
  };
  // Three ways to finish a session announced as 0 bytes, plus a status query naming total 0 on a
  // session whose size was never announced.
  const std::vector<Case> cases = {
      {"a bare PUT", "", {}, 0},
      {"a bare PUT with Content-Length 0", "", {"Content-Length: 0"}, 0},
      {"a status query naming total 0", "bytes */0", {}, 0},
      {"size never announced", "bytes */0", {}, std::nullopt},
  };
  FakeGoogle fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = start_session(fake, {{"name", "empty"}}, c.announced);
    ASSERT_FALSE(session.empty());
    // Each ends with an empty item whose MD5 is that of no bytes.
    expect_stored(fake, put(fake, session, c.content_range, "", c.headers), "", "empty", "text/plain");
  }
  // A bare empty PUT on a session that announced bytes finishes nothing.
  const std::string session = start_session(fake, {{"name", "five"}}, 5);
  // No Content-Range and no bytes cannot finish a session that announced 5 bytes.
  EXPECT_EQ(put(fake, session, "").status, 400);
  EXPECT_FALSE(fake.upload_sessions().back().file_id);
}

TEST(FakeUpload, ExpiredSessionsAnswerTheChosenStatus) {
  // A fresh fake per status, so the first pass's expiries cannot leak into the second.
  for (const int status : {404, 410}) {
    SCOPED_TRACE(status);
    FakeGoogle fake;
    const std::string file = random_bytes(kGranule + 1, 3);
    // Two sessions on one fake, so expiring one can be checked against the other.
    const std::string kept = start_session(fake, {{"name", "kept"}}, file.size());
    const std::string doomed = start_session(fake, {{"name", "doomed"}}, file.size());
    ASSERT_EQ(acknowledged(put_chunk(fake, doomed, file, 0, kGranule)), range_to(kGranule));

    // doomed started last, so it is the last listed session.
    const std::string doomed_id = fake.upload_sessions().back().upload_id;
    fake.expire_upload_session(doomed_id, status);
    // Both a status query and a chunk on the expired session answer the chosen status instead of
    // 308 or a refusal.
    EXPECT_EQ(status_query(fake, doomed, file.size()).status, status);
    EXPECT_EQ(put_chunk(fake, doomed, file, kGranule, 1).status, status);
    EXPECT_EQ(fake.upload_sessions().back().expired_status, status);

    // Expiring one session by id leaves the other accepting chunks.
    EXPECT_EQ(acknowledged(put_chunk(fake, kept, file, 0, kGranule)), range_to(kGranule));  // untouched
    // Expires every session at once, including the one that was untouched so far.
    fake.expire_upload_sessions(status);
    EXPECT_EQ(put_chunk(fake, kept, file, kGranule, 1).status, status);
    // Neither session may complete after expiring, so no item exists.
    EXPECT_TRUE(fake.items().empty());
  }
}

// Each fault hits the first chunk (two granules of a three-granule-and-a-bit file); then the client
// does what a resuming uploader does: asks the state, sends the rest from there, and the stored file
// must be exactly the file.
TEST(FakeUpload, ScriptedChunkFaultsKeepWhatTheyClaim) {
  struct Case {
    std::string name;
    Fault fault;
    bool answered;     // false: the connection ends without an answer
    long status;       // of an answered chunk
    std::size_t kept;  // bytes held after the faulty chunk
  };
  const std::size_t first_chunk = 2 * kGranule;
  // kept is what the session must hold afterwards: an ack beyond the chunk caps at the chunk's
  // 524288 bytes, a drop keeps what arrived before it, and when ack and drop are combined the
  // smaller ack of 10 wins.
  const std::vector<Case> cases = {
      {"ack only a prefix", {.ack_only = 1000}, true, 308, 1000},
      {"ack nothing", {.ack_only = 0}, true, 308, 0},
      {"ack more than sent", {.ack_only = first_chunk + 5}, true, 308, first_chunk},
      {"drop mid-chunk", {.drop_after_bytes = 5000}, false, 0, 5000},
      {"drop before any byte", {.drop_after_bytes = 0}, false, 0, 0},
      {"drop after the whole chunk", {.drop_after_bytes = first_chunk}, false, 0, first_chunk},
      {"server error", {.status = 503, .body = R"({"error":{"code":503}})"}, true, 503, 0},
      {"closed without answer", {.close_without_answer = true}, false, 0, 0},
      {"ack and drop", {.ack_only = 10, .drop_after_bytes = 5000}, false, 0, 10},
  };
  FakeGoogle fake;
  unsigned seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 3*262144+77 = 786509 bytes, so the first chunk covers 524288 of them.
    const std::string file = random_bytes(3 * kGranule + 77, ++seed);
    const std::string session = start_session(fake, {{"name", c.name}}, file.size());
    ASSERT_FALSE(session.empty());
    // The queued fault applies to the next chunk PUT only; the status query and final chunk after
    // it succeed.
    fake.push_fault(kSessionRoute, c.fault);
    const Fetched faulty = put_chunk(fake, session, file, 0, first_chunk);
    if (c.answered) {
      // An answered fault still completes the HTTP exchange; only the status and Range differ.
      EXPECT_EQ(faulty.code, CURLE_OK);
      EXPECT_EQ(faulty.status, c.status) << faulty.body;
      if (c.status == 308) {
        // A kept count of zero means no Range header at all.
        EXPECT_EQ(header_value(faulty, "range"), c.kept ? range_to(c.kept) : "");
      }
    } else {
      // A dropped connection gives curl an error and no status.
      EXPECT_NE(faulty.code, CURLE_OK);
      EXPECT_EQ(faulty.status, 0);
    }
    const Fetched state = status_query(fake, session, file.size());
    EXPECT_EQ(acknowledged(state), c.kept ? range_to(c.kept) : "");
    // ASSERT because the final chunk below starts at this count; a wrong value would send
    // misaligned bytes.
    ASSERT_EQ(received(fake), c.kept);

    // The rest in one final chunk (any length may end the file).
    expect_stored(fake, put_chunk(fake, session, file, c.kept, file.size() - c.kept), file, c.name,
                  "text/plain");
  }
}

TEST(FakeUpload, FaultsOnTheFinalChunk) {
  struct Case {
    std::string name;
    Fault fault;
    bool complete;  // the upload ended despite the fault
  };
  const std::vector<Case> cases = {
      {"acknowledged short", {.ack_only = 3}, false},
      {"answer lost after taking it all", {.drop_after_bytes = 1'000'000}, true},
  };
  FakeGoogle fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 262144+9 = 262153 bytes, so the final chunk is 9 bytes starting at 262144.
    const std::string file = random_bytes(kGranule + 9, 5);
    const std::string session = start_session(fake, {{"name", c.name}}, file.size());
    ASSERT_EQ(acknowledged(put_chunk(fake, session, file, 0, kGranule)), range_to(kGranule));
    fake.push_fault(kSessionRoute, c.fault);
    // The fault is queued after the first granule, so it hits only this final 9-byte chunk.
    const Fetched last = put_chunk(fake, session, file, kGranule, 9);
    if (c.complete) {
      // The drop threshold exceeds the 9 bytes sent, so the fake takes them all and completes, yet
      // the connection still ends without an answer.
      EXPECT_NE(last.code, CURLE_OK);
      expect_stored(fake, status_query(fake, session, file.size()), file, c.name, "text/plain");
      continue;
    }
    // Only 3 of 9 final bytes acknowledged: Range "bytes=0-262146", and the session stays
    // incomplete.
    EXPECT_EQ(acknowledged(last), range_to(kGranule + 3));
    EXPECT_FALSE(fake.upload_sessions().back().file_id);
    // The remaining 6 bytes from 262147 complete the file.
    expect_stored(fake, put_chunk(fake, session, file, kGranule + 3, 6), file, c.name, "text/plain");
  }
}

TEST(FakeUpload, ChunksAreLoggedWithoutTheirBytes) {
  FakeGoogle fake;
  const std::string session = start_session(fake, {{"name", "n"}}, 4);
  // Clears the start's entry so the log holds only the chunk.
  fake.clear_requests();
  ASSERT_EQ(put(fake, session, "bytes 0-3/4", "abcd").status, 200);
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "PUT");
  // The logged path has no query string.
  EXPECT_EQ(log[0].path, kUpload);
  EXPECT_EQ(log[0].header("content-range"), "bytes 0-3/4");
  // The 4 chunk bytes are not kept in the log.
  EXPECT_EQ(log[0].body, "");
  EXPECT_EQ(log[0].status, 200);
}

TEST(FakeUpload, ControlApiScriptsChunkFaultsSessionsAndTheUploadCap) {
  FakeGoogle fake(FakeGoogleOptions{.control_api = true});
  // Control requests carry no Authorization header.
  auto control = [&](const std::string& path, const json& body) {
    return fetch(fake.port(), path,
                 {.method = "POST", .headers = {"Content-Type: application/json"}, .body = body.dump()});
  };
  auto sessions = [&] { return json::parse(fetch(fake.port(), "/_control/uploads").body); };

  const std::string file = random_bytes(2 * kGranule + 1, 9);
  const std::string session = start_session(fake, {{"name", "remote"}}, file.size());
  // ackOnly in the control JSON scripts the same fault as Fault's ack_only.
  ASSERT_EQ(control("/_control/fault", {{"route", kSessionRoute}, {"fault", {{"ackOnly", 100}}}}).status,
            200);
  // A 262144-byte chunk acknowledged as only its first 100 bytes.
  EXPECT_EQ(acknowledged(put_chunk(fake, session, file, 0, kGranule)), range_to(100));
  ASSERT_EQ(
      control("/_control/fault", {{"route", kSessionRoute}, {"fault", {{"dropAfterBytes", 200}}}}).status,
      200);
  // The next chunk starts at 100 and drops after 200 more bytes, leaving 300 received.
  EXPECT_NE(put_chunk(fake, session, file, 100, kGranule).code, CURLE_OK);

  const json listed = sessions();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "remote");
  EXPECT_EQ(listed[0]["received"], 300);
  EXPECT_EQ(listed[0]["total"], file.size());
  EXPECT_TRUE(listed[0]["fileId"].is_null());
  // An unexpired session reports expiredStatus 0 and a null fileId.
  EXPECT_EQ(listed[0]["expiredStatus"], 0);

  // Under an upload cap the bytes still arrive whole.
  ASSERT_EQ(control("/_control/upload-bandwidth", {{"bytesPerSecond", 4 << 20}}).status, 200);
  // The remaining 524289 - 300 = 523989 bytes as one final chunk.
  expect_stored(fake, put_chunk(fake, session, file, 300, file.size() - 300), file, "remote", "text/plain");
  EXPECT_EQ(sessions()[0]["fileId"], fake.upload_sessions()[0].file_id.value_or("?"));

  const std::string other = start_session(fake, {{"name", "other"}}, 1);
  // An unknown uploadId fails the request; the other session is still open until the next call.
  EXPECT_EQ(control("/_control/expire-uploads", {{"status", 410}, {"uploadId", "nope"}}).status, 400);
  ASSERT_EQ(control("/_control/expire-uploads", {{"status", 410}}).status, 200);
  EXPECT_EQ(put(fake, other, "bytes 0-0/1", "x").status, 410);
  // The listing puts the second started session at index 1.
  EXPECT_EQ(sessions()[1]["expiredStatus"], 410);
  // A bandwidth request without bytesPerSecond is refused.
  EXPECT_EQ(control("/_control/upload-bandwidth", json::object()).status, 400);

  // Memory made ready beforehand takes a large upload; an answer that names no md5Checksum does not
  // wait for the hash, and the item carries it all the same.
  const std::string large = random_bytes(12 << 20, 11);
  ASSERT_EQ(control("/_control/upload-buffer", {{"bytes", large.size()}}).status, 200);
  ASSERT_EQ(control("/_control/upload-bandwidth", {{"bytesPerSecond", 0}}).status, 200);
  // fields=id, so the answer names no md5Checksum.
  const std::string plain = start_session(fake, {{"name", "large"}}, large.size(), "fields=id");
  const Fetched answer = put_chunk(fake, plain, large, 0, large.size());
  ASSERT_EQ(answer.status, 200) << answer.body;
  const std::string id = body_of(answer).value("id", "");
  // The answer holds the id alone.
  EXPECT_EQ(body_of(answer), (json{{"id", id}}));
  const auto item = fake.item(id);
  ASSERT_TRUE(item);
  // The hash is still stored on the item and matches OpenSSL's digest of the 12 MiB.
  EXPECT_EQ(item->md5_checksum, reference_md5(large));
  EXPECT_TRUE(*fake.file_content(id) == large);
}

}  // namespace
}  // namespace zephlane::fakes
