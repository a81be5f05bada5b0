// DriveClient: the one road of every Drive request. It holds the HTTP client pool, the Drive
// and upload base addresses, the token store, the folder-listing cache with its fill lock, a
// clock and a jitter source. send_with_retry attaches the bearer token (only for Google's and
// the configured hosts), sends at most six times, refreshes the token once after the first
// 401, backs off 350 ms × 2^attempt + 0..249 ms on transient failures, and turns every other
// non-2xx answer into AppError DriveApi {status, message}.
//
//   DriveClient drive(pool, store, GoogleEndpoints::from_env());
//   Json about = send_with_retry(drive, *drive.pool().meta,
//       [&] { return http::Request{.url = drive.base_url() + "/files/x"}; },
//       [](const http::Response& r) { return json::parse_strict(r.body); }, stop);
//
// Copies are cheap and share the pool, the token store, the cache and the fill lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "auth/token_store.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/error.h"
#include "drive/drive_file.h"
#include "http/client_pool.h"
#include "http/http_client.h"
#include "http/http_error.h"

namespace zephlane::drive {

inline constexpr int kMaxSends = 6;
inline constexpr std::chrono::milliseconds kBaseBackoff{350};
inline constexpr std::uint64_t kJitterSpan = 250;  // jitter is 0..249 ms
inline constexpr std::chrono::seconds kListingFreshness{89};

// Random unsigned 64-bit numbers for the back-off jitter; tests fix it.
using JitterSource = std::function<std::uint64_t()>;
JitterSource system_jitter();

// The wait after the failed send with index `attempt`: 350 ms × 2^attempt + jitter % 250.
std::chrono::milliseconds backoff_delay(int attempt, std::uint64_t jitter);

// One folder's cached listing: its non-folder items by exact name (first in listing order wins).
struct FolderListing {
  Clock::Instant fetched;
  std::map<std::string, DriveFile> files;
};

// Folder listings by parent id, so an upload's duplicate test needs no listing per file. An
// entry is fresh while its age in whole seconds is at most 89. The lock is held only for
// reading or changing the map, never across a request.
class FolderListingCache {
 public:
  explicit FolderListingCache(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  // Whether `parent` has a fresh entry, and the file of that name in it if so.
  struct Lookup {
    bool fresh = false;
    std::optional<DriveFile> file;
  };
  Lookup lookup(const std::string& parent, const std::string& name) const;
  // Stores a fill: non-folder items, first of each name, fetched now (replacing any entry).
  void store(const std::string& parent, const std::vector<DriveFile>& listing);
  // Puts a just-uploaded file into an existing entry (fresh or stale); its age is unchanged.
  void add_uploaded(const std::string& parent, const DriveFile& file);
  void clear();

  // Serialises fills process-wide; taken before the cache's own lock.
  std::mutex& fill_lock() { return fill_lock_; }

 private:
  bool is_fresh(const FolderListing& entry) const;

  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, FolderListing> entries_;  // guarded by mutex_
  std::mutex fill_lock_;
};

struct DriveClientOptions {
  std::shared_ptr<Clock> clock = Clock::system();
  JitterSource jitter = system_jitter();
};

class DriveClient {
 public:
  DriveClient(http::HttpClientPool pool, std::shared_ptr<auth::TokenStore> tokens,
              const GoogleEndpoints& endpoints, DriveClientOptions options = {});

  const http::HttpClientPool& pool() const { return pool_; }
  const std::string& base_url() const { return base_url_; }
  const std::string& upload_base_url() const { return upload_base_url_; }
  auth::TokenStore& tokens() const { return *tokens_; }
  const std::shared_ptr<auth::TokenStore>& token_store() const { return tokens_; }
  FolderListingCache& listing_cache() const { return *listing_cache_; }
  Clock& clock() const { return *clock_; }
  std::uint64_t jitter() const { return jitter_(); }

  // Whether a request to `url` may carry the bearer token: the configured Drive, upload and
  // OAuth origins, or https on Google's own hosts (*.google.com, *.googleapis.com,
  // *.googleusercontent.com). Any other host (a foreign thumbnail link) gets no token.
  bool may_carry_token(std::string_view url) const;

 private:
  http::HttpClientPool pool_;
  std::string base_url_;
  std::string upload_base_url_;
  std::shared_ptr<auth::TokenStore> tokens_;
  std::shared_ptr<FolderListingCache> listing_cache_;
  std::shared_ptr<Clock> clock_;
  JitterSource jitter_;
  std::shared_ptr<const std::set<std::string>> token_origins_;  // "scheme://host:port", lower case
};

// The stored access token while it has more than 60 s left, else a refresh (not forced), which
// `stop` ends. Throws AppError Auth "Bạn chưa đăng nhập tài khoản Google Drive." when nothing is stored.
std::string access_token_for_request(const DriveClient& client, std::stop_token stop = {});

// Google's error answer → DriveApi: `error.message` of a JSON body (with the reasons of its
// `error.errors[]`), else the whole body, else "HTTP <status>".
AppError drive_api_error(const http::Response& response);

// Rate limits (429; 403 naming "rateLimitExceeded"/"userRateLimitExceeded" in its message or
// among its reasons), 408 and 500/502/503/504.
bool is_retryable(const AppError& error);
// Time-outs (also an OS time-out among the causes), connect, request-exchange and body failures.
bool is_retryable(const http::HttpError& error);

// "X-Goog-Drive-Resource-Keys: <id>/<key>" when the trimmed key is non-empty and all
// [A-Za-z0-9_-]; any other key is dropped and the request goes without it.
std::optional<std::pair<std::string, std::string>> resource_key_header(std::string_view id,
                                                                       std::string_view resource_key);

using RequestRecipe = std::function<http::Request()>;

// A request with a JSON body and its content type when one is given, else with no body.
http::Request json_request(std::string method, std::string url, std::optional<std::string> json_body);

struct SendOptions {
  std::optional<int> also_success;  // a non-2xx status this call treats as success (e.g. 404)
  bool send_token = true;           // false: the address is its own credential (upload sessions)
};

// One send of a request: a client's send, or a choice of client per send (HTTP/3 with its
// fall-back). Throws http::HttpError like HttpClient::send.
using Sender = std::function<http::Response(const http::Request&, std::stop_token)>;

// The request loop without a value: `accept` receives the successful response and may throw
// (AppError, http::HttpError, or JsonError, which counts as a decoding failure, not retried).
// Throws AppError; a stop request ends it with AppError Cancelled.
void send_with_retry_raw(const DriveClient& client, const Sender& send, const RequestRecipe& recipe,
                         const std::function<void(const http::Response&)>& accept, std::stop_token stop = {},
                         const SendOptions& options = {});
void send_with_retry_raw(const DriveClient& client, http::HttpClient& http, const RequestRecipe& recipe,
                         const std::function<void(const http::Response&)>& accept, std::stop_token stop = {},
                         const SendOptions& options = {});

template <typename Reader>
auto send_with_retry(const DriveClient& client, http::HttpClient& http, const RequestRecipe& recipe,
                     Reader&& read, std::stop_token stop = {}, const SendOptions& options = {})
    -> std::invoke_result_t<Reader&, const http::Response&> {
  using Value = std::invoke_result_t<Reader&, const http::Response&>;
  if constexpr (std::is_void_v<Value>) {
    send_with_retry_raw(client, http, recipe, read, stop, options);
  } else {
    std::optional<Value> value;
    send_with_retry_raw(
        client, http, recipe, [&](const http::Response& r) { value.emplace(read(r)); }, stop, options);
    return std::move(*value);
  }
}

// The Http decoding error for a 2xx body that is not what the reader expected.
http::HttpError decode_error(const http::Response& response, const std::string& detail);

void clear_folder_listing_cache(const DriveClient& client);
void cache_uploaded_file(const DriveClient& client, const std::string& parent, const DriveFile& file);

}  // namespace zephlane::drive
