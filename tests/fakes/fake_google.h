// FakeGoogle: an HTTPS stand-in for Google's OAuth and Drive endpoints, for tests and
// end-to-end runs. It listens on 127.0.0.1 with a certificate from a test CA that is made
// with `openssl` at test time (TestPki), serves a small, growing subset of the real
// endpoints, logs every request, and lets a test script faults per route.
//
//   FakeGoogle fake;                                  // starts at once on an ephemeral port
//   fake.push_fault("GET /drive/v3/about", {.status = 503, .body = "{}"});
//   ... point the code under test at fake.base_url() with SSL_CERT_FILE=TestPki::get().ca_file()
//   EXPECT_EQ(fake.requests().size(), 1u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zephlane::fakes {

// The test CA and a server certificate for "localhost" and 127.0.0.1 signed by it, made once
// per process in a temporary folder with the `openssl` command.
class TestPki {
 public:
  static const TestPki& get();
  const std::string& ca_file() const { return ca_file_; }      // PEM of the CA certificate
  const std::string& cert_file() const { return cert_file_; }  // server certificate (PEM)
  const std::string& key_file() const { return key_file_; }    // server key (PEM)
  const std::string& dir() const { return dir_; }

 private:
  TestPki();
  std::string dir_, ca_file_, cert_file_, key_file_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// How a media answer (GET /drive/v3/files/<id>?alt=media) goes wrong while staying well-formed HTTP:
// Content-Length always matches the bytes sent and the connection stays usable. The asked range is
// the request's one Range, or the whole file without one.
enum class RangeAnswer {
  Short,        // 206 whose Content-Range and body cover only the first half (at least 1 byte)
  Empty,        // 206 with the asked range's Content-Range but no body (Content-Length: 0)
  Oversized,    // 206 from the asked start to the file's end (the same as asked when it ends there)
  Whole200,     // 200 with the whole file, the Range ignored
  WrongOffset,  // 206 whose Content-Range and bytes start one byte after the asked start (at 0 when
                // the asked start is the last byte), the asked length clipped at the file's end
};

// Holds the requests whose fault carries it until the test opens it, so a test can act while a
// request is known to be in flight:
//   auto gate = std::make_shared<Gate>();
//   fake.push_fault("POST /token", {.gate = gate});
//   ... start the request; gate->wait_for_held(1); act; gate->open();
class Gate {
 public:
  void open();
  // True once `count` requests are held here (or were, before an open); false after 90 s.
  bool wait_for_held(std::size_t count);
  // Internal to the fake: holds one request until opened; false when `stopping` says so first.
  bool hold(const std::function<bool()>& stopping);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  std::size_t held_ = 0;
};

// One scripted answer for the next request on a route. Fields combine: the delay comes first.
// libcurl quietly retries once, on a new connection, when a reused connection ends with nothing
// received: push two close_without_answer faults for a client on a reused connection to see one.
struct Fault {
  int status = 0;                      // answer with this status and `body` instead of the route's own answer
  std::string body{};                  // body for `status`
  Headers headers{};                   // extra answer headers (for example a Location for a redirect)
  std::chrono::milliseconds delay{0};  // wait this long before answering
  std::shared_ptr<Gate> gate{};        // then wait until it opens
  bool close_without_answer = false;   // read the request, then drop the connection with nothing sent
  std::optional<std::size_t> truncate_after{};  // announce the whole length, send this many bytes, close
  // Announce one byte more than the body holds, send the whole body, close: the client has every
  // byte it was sent and still sees the answer break off.
  bool announce_extra_byte = false;
  // Where a body is cut short (truncate_after, announce_extra_byte): send nothing for this long
  // before closing, as a server that stalled would.
  std::chrono::milliseconds stall_before_close{0};
  bool corrupt_encoding = false;  // "Content-Encoding: gzip" on a body that is not gzip
  // Bends a media answer that would be 200 or 206; any other answer on the route goes out as usual.
  // Combines with truncate_after, which then cuts the bent body.
  std::optional<RangeAnswer> range_answer{};
  // For a chunk PUT to a resumable upload session (route "PUT /upload/drive/v3/files") that the
  // session would take: the whole chunk is read but only its first K bytes are kept, and the answer
  // is 308 with the Range up to there, even for the final chunk. K at or past the chunk's length
  // changes nothing. A status (`status`) fault instead keeps none of the chunk.
  std::optional<std::size_t> ack_only{};
  // For the same chunk PUTs: the first K bytes of the chunk are read and kept, then the connection is
  // closed with nothing sent. K at or past the chunk's length: the chunk is taken whole (a final one
  // completes the upload) and only its answer is lost.
  std::optional<std::size_t> drop_after_bytes{};
};

// The 403 Drive answers a client that sends too fast, worded as Google words it: error.message
// "User Rate Limit Exceeded" (per user) or "Rate Limit Exceeded" (per project), and the reason
// userRateLimitExceeded or rateLimitExceeded, domain usageLimits, in error.errors[].
enum class RateLimit { PerUser, PerProject };
Fault rate_limit_fault(RateLimit which = RateLimit::PerUser);

// Faults dealt at random, for soak tests: a request whose route key ("METHOD /path") is an entry's
// route, or lies under it when that ends in '/', and that has no queued fault, gets with
// probability `rate` the fault of the entry it matches that was dealt least so far (the first in
// menu order among equals), so that every kind comes round. The same seed deals the same faults to
// the same sequence of requests.
struct RandomFault {
  std::string route;  // "GET /drive/v3/files/" covers every "GET /drive/v3/files/<id>"
  Fault fault;
};
struct RandomFaults {
  std::uint64_t seed = 1;
  double rate = 0.05;
  std::vector<RandomFault> menu{};
};

struct LoggedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, without '?'
  Headers headers;    // names lower-cased, sorted by name (the server library keeps no arrival order)
  std::string body;
  int status = 0;  // what the fake answered (0 when it dropped the connection, or still working on it)
  // The protocol the client spoke to a proxy in front of the fake ("HTTP/3.0", "HTTP/2.0",
  // "HTTP/1.1"), as the proxy's X-Client-Proto header named it; "" when the header is absent. Taken
  // on trust from whoever sent it: it only lets a test see which protocol a request came over.
  std::string client_protocol;
  std::string header(const std::string& lower_name) const;  // "" when absent
};

// One scripted trip through the authorization endpoint (GET /o/oauth2/v2/auth).
struct SignInScript {
  nlohmann::json about = nullptr;  // the about answer for the tokens this code buys; null: set_about's
  std::string error{};             // e.g. "access_denied": redirect with this error instead of a code
};

// One permission of a Drive item.
struct DrivePermission {
  std::string id;
  std::string type;  // "user", "group", "domain", "anyone"
  std::string role;  // "owner", "writer", "commenter", "reader"
  std::optional<std::string> email_address{};
};

// One item of the fake's Drive. My Drive's top level is the parent "root" (also the id of the
// root folder itself, which GET /files/root answers).
struct DriveItem {
  std::string id;
  std::string name;
  std::string mime_type = "application/octet-stream";
  std::vector<std::string> parents{};
  bool trashed = false;
  bool shared_with_me = false;
  std::optional<std::uint64_t> size{};  // sent as a decimal text, as Drive does
  std::optional<std::string> modified_time{};
  std::optional<std::string> md5_checksum{};
  std::optional<std::string> thumbnail_link{};
  std::optional<std::string> web_view_link{};
  // When set, requests for this item by id answer 404 unless they carry
  // "X-Goog-Drive-Resource-Keys: <id>/<key>".
  std::optional<std::string> resource_key{};
  std::vector<DrivePermission> permissions{};
};

struct SharedDrive {
  std::string id;
  std::string name;
  std::optional<std::string> created_time{};
};

// A resumable upload session as the fake holds it, for tests to look at.
struct UploadSessionInfo {
  std::string upload_id;
  std::string name;                      // from the metadata that started it
  std::optional<std::uint64_t> total{};  // X-Upload-Content-Length, or the total a Content-Range named
  std::uint64_t received = 0;            // bytes kept so far
  std::optional<std::string> file_id{};  // the item the upload made, once complete
  int expired_status = 0;                // the status it answers once expired (404 or 410), else 0
};

struct FakeGoogleOptions {
  int port = 0;              // 0: an ephemeral port
  int worker_threads = 64;   // connections served at once; more wait (idle keep-alive ones count)
  bool control_api = false;  // serve /_control/ (JSON scripting for out-of-process tests)
};

class FakeGoogle {
 public:
  explicit FakeGoogle(FakeGoogleOptions options = {});
  ~FakeGoogle();
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  int port() const;
  std::string base_url() const;        // "https://127.0.0.1:<port>"
  std::string drive_api_url() const;   // base_url() + "/drive/v3"
  std::string upload_api_url() const;  // base_url() + "/upload/drive/v3"
  std::string token_url() const;       // base_url() + "/token"
  std::string auth_url() const;        // base_url() + "/o/oauth2/v2/auth"

  // Faults, first in first out per route key "METHOD /path" (path without query), e.g.
  // "GET /drive/v3/about", "POST /token", "GET /drive/v3/files/<id>".
  void push_fault(const std::string& route, Fault fault);
  // Replaces any earlier random faults; clear_faults() ends them too.
  void set_random_faults(RandomFaults faults);
  // How many times each menu entry was dealt since set_random_faults, in menu order.
  std::vector<std::size_t> random_faults_dealt() const;
  void clear_faults();

  // Every response body is sent at most this fast on each connection (0: no cap).
  void set_bandwidth_cap(std::uint64_t bytes_per_second);
  // Request bodies on the upload routes (/upload/...) are read at most this fast on each connection
  // (0: no cap); the client's sending then slows to it once the socket buffers are full.
  void set_upload_bandwidth_cap(std::uint64_t bytes_per_second);

  std::vector<LoggedRequest> requests() const;
  void clear_requests();

  // OAuth token endpoint (POST /token, form body). Scripted answers are used in order;
  // with none left it answers 200 with a fresh access token.
  void push_token_answer(int status, std::string json_body);

  // Drive about (GET /drive/v3/about): needs "Authorization: Bearer <token>"; when tokens
  // have been accepted with accept_token, only those and the ones /token handed out pass,
  // else any bearer token does. Every Drive route checks the token the same way.
  void set_about(nlohmann::json about);
  // The about answer for requests bearing this token (one user per account); others get set_about's.
  void set_about_for_token(const std::string& token, nlohmann::json about);
  void accept_token(const std::string& token);

  // Sign-in: the authorization endpoint takes only this client id (any while unset), checks the
  // loopback redirect, S256 and response_type=code, and redirects with a code (or a scripted
  // error) and the given state. POST /token with grant_type=authorization_code redeems the code
  // once, checking the PKCE verifier (400 invalid_grant otherwise), and hands out an access and
  // a refresh token; the about request with that access token names the scripted user, and so
  // does the one with any access token that refresh token buys later.
  void set_oauth_client_id(std::string client_id);
  void push_sign_in(SignInScript script);

  // Media (GET /drive/v3/files/<id>?alt=media): the seeded bytes, typed as the item of that id
  // (application/octet-stream without one); one "Range: bytes=..." gets a 206 with Content-Range,
  // or 416 when it starts past the end. Content without an item still answers a made-up record.
  // Export (GET /drive/v3/files/<id>/export?mimeType=<type>) answers a Google Workspace item's
  // seeded bytes (none when unseeded) typed as the asked type; 400 without mimeType, 403
  // fileNotExportable for folders and binary files (seeded content without an item included).
  void seed_file_content(const std::string& id, std::string bytes);

  // The Drive model behind files list/get/create/patch/delete, empty trash, permissions and
  // /drives. Items answer in insertion order; put_item replaces an item of the same id in place.
  void put_item(DriveItem item);
  std::optional<DriveItem> item(const std::string& id) const;
  std::vector<DriveItem> items() const;
  void put_shared_drive(SharedDrive drive);
  // Listing pages hold at most this many items whatever pageSize asks (default 1000), so tests
  // can page through many pages with few items.
  void set_max_page_size(std::size_t items);

  // The bytes an item holds (seeded, or uploaded): nullptr when there are none. Shared, not copied.
  std::shared_ptr<const std::string> file_content(const std::string& id) const;

  // Uploads (upload_api_url() + "/files"), each checking the bearer token like the Drive routes:
  //  - POST ?uploadType=multipart, "Content-Type: multipart/related; boundary=X", body exactly
  //    "--X\r\n" headers "\r\n\r\n" metadata JSON "\r\n--X\r\n" headers "\r\n\r\n" media
  //    "\r\n--X--" (a CRLF may follow): makes the item (name, parents as files.create takes them;
  //    mimeType from the metadata, else the media section's Content-Type; size and md5Checksum of the
  //    bytes) with the bytes as its content, and answers its record as files.create does (`fields`).
  //    Any other framing, a boundary inside the media or bad JSON: 400.
  //  - POST ?uploadType=resumable with the metadata JSON, X-Upload-Content-Type and (optionally)
  //    X-Upload-Content-Length: 200, empty body, "Location: https://<Host>/upload/drive/v3/files?
  //    <the start's query>&upload_id=<id>", so the start's `fields` shape the final answer.
  //    With supportsAllDrives=true a shared drive's id is a valid parent (here and in files.create).
  //  - PUT to that address (no token: the upload_id is the credential) with "Content-Range: bytes
  //    a-b/N" (N may be "*") and b-a+1 bytes: a must be the bytes received so far, else nothing is
  //    taken: a 308 with the current Range when a is behind, a 400 when a lies past it. A chunk that
  //    is not a multiple of 256 KiB is refused (400) unless it ends the file. A chunk that does not
  //    end the file answers 308 "Range: bytes=0-<last byte kept>"; the one that does makes the item
  //    as multipart does and answers 200 with its record. "Content-Range: bytes */N" with no body
  //    asks the state: 308 (no Range header while nothing was received), or 200 with the record when
  //    complete; when N equals the bytes received it completes the upload. A PUT without
  //    Content-Range carries the whole file (an empty one for a zero-byte file). Two PUTs at once on
  //    one session: the later one takes over, and the earlier one's connection is dropped.
  //  Upload chunk bytes are not kept in the request log (its entries carry their headers only).
  std::vector<UploadSessionInfo> upload_sessions() const;  // in the order they started
  // From now on the sessions started so far answer every request with `status` (Drive uses 404
  // and 410 for sessions that ended).
  void expire_upload_sessions(int status = 404);
  void expire_upload_session(const std::string& upload_id, int status = 404);

  // Any GET of `path` (e.g. "/thumbs/a=s480") answers these bytes with this Content-Type, with
  // no token needed: thumbnail links point here.
  void serve_static(const std::string& path, std::string body, std::string content_type);

  // The most requests (control calls aside) that were being answered at one moment since the
  // start or the last reset; a fault's delay holds a request open.
  std::size_t peak_concurrent_requests() const;
  void reset_peak_concurrent_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zephlane::fakes
