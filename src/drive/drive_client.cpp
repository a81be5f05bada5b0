/*
 * Carries every Drive request through one retry loop and decides which addresses may carry the
 * bearer token. The constructor collects the configured origins. send_with_retry_raw takes a token
 * from access_token_for_request and rebuilds the request from its recipe on each send. It turns
 * non-2xx answers into DriveApi errors through drive_api_error, then chooses between a resend, a
 * token refresh and failure using is_retryable and backoff_delay. The folder-listing cache uses
 * the client's clock and reads and replaces its entries under its own mutex, never across a
 * request.
 */
#include "drive/drive_client.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "auth/token_refresh.h"
#include "core/utf8.h"
#include "http/http_failure.h"

namespace zephlane::drive {
namespace {

// The Auth error's text when the token store holds no tokens at all.
constexpr const char* kNotSignedIn = "Bạn chưa đăng nhập tài khoản Google Drive.";

struct Origin {
  std::string scheme;
  std::string host;  // without brackets for IPv6
  std::string port;
};

// Scheme, host and port of an absolute URL, lower-cased, the default port filled in.
std::optional<Origin> origin_of(std::string_view url) {
  // A URL without "://", or one that starts with it, has no origin, so a relative path such as
  // "/files" is refused here.
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  Origin o;
  o.scheme = zephlane::ascii_lower(url.substr(0, scheme_end));
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  // A bracketed IPv6 host keeps its inner colons, and only a colon right after ']' starts the
  // port, so "[::1]:8080" gives host "::1" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    // Otherwise the last colon splits host from port, and without a colon the whole authority is
    // the host.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  o.host = zephlane::ascii_lower(host);
  while (!o.host.empty() && o.host.back() == '.') o.host.pop_back();  // "google.com." is google.com
  if (!port.empty()) {
    o.port = std::string(port);
  } else if (o.scheme == "https") {
    o.port = "443";
  } else if (o.scheme == "http") {
    o.port = "80";
  }
  return o;
}

std::string origin_key(const Origin& o) {
  return o.scheme + "://" + o.host + ":" + o.port;
}

bool is_google_host(std::string_view host) {
  static constexpr std::string_view kDomains[] = {"google.com", "googleapis.com", "googleusercontent.com"};
  for (std::string_view domain : kDomains) {
    if (host == domain) return true;
    // A subdomain matches only at a dot boundary: "drive.google.com" passes, while
    // "evilgoogle.com" fails the dot test.
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

bool is_rate_limit_text(const std::string& text) {
  // The per-user reason has a capital R, so it is not found by the first test.
  return text.find("rateLimitExceeded") != std::string::npos ||
         text.find("userRateLimitExceeded") != std::string::npos;
}

// The reasons of Google's error.errors[]: Google words a rate limit "User Rate Limit Exceeded" in
// the message and names it only there.
std::vector<std::string> error_reasons(const nlohmann::json& error) {
  std::vector<std::string> reasons;
  const auto errors = error.find("errors");
  // A missing or non-array "errors" gives no reasons, and entries that are not objects or have no
  // string reason are skipped.
  if (errors == error.end() || !errors->is_array()) return reasons;
  for (const auto& item : *errors) {
    if (!item.is_object()) continue;
    const auto reason = item.find("reason");
    if (reason != item.end() && reason->is_string()) reasons.push_back(reason->get<std::string>());
  }
  return reasons;
}

}  // namespace

JitterSource system_jitter() {
  return [] {
    // One engine per thread, seeded once from random_device, so concurrent requests share no
    // engine and need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
  };
}

std::chrono::milliseconds backoff_delay(int attempt, std::uint64_t jitter) {
  // Example: attempt 2 with jitter 1003 waits 350 × 4 + 3 = 1403 ms. The longest wait the loop
  // takes, after attempt 4, is 5600 ms plus jitter.
  return kBaseBackoff * (1LL << attempt) + std::chrono::milliseconds(jitter % kJitterSpan);
}

// --- folder-listing cache ---------------------------------------------------------------

bool FolderListingCache::is_fresh(const FolderListing& entry) const {
  // duration_cast truncates, so an age of 89.9 s counts as 89 and is still fresh, while 90.0 s is
  // stale.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - entry.fetched);
  return age <= kListingFreshness;
}

FolderListingCache::Lookup FolderListingCache::lookup(const std::string& parent,
                                                      const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(parent);
  // A missing or stale entry gives fresh=false. A fresh entry without the name gives fresh=true
  // and no file, which tells the caller the name is absent from that listing.
  if (it == entries_.end() || !is_fresh(it->second)) return {};
  Lookup out{.fresh = true};
  if (const auto f = it->second.files.find(name); f != it->second.files.end()) out.file = f->second;
  return out;
}

void FolderListingCache::store(const std::string& parent, const std::vector<DriveFile>& listing) {
  // The entry is built before the lock is taken; only the timestamp and the map write happen under
  // it.
  FolderListing entry;
  for (const auto& file : listing) {
    if (!file.is_folder) entry.files.emplace(file.name, file);  // emplace keeps the first of a name
  }
  std::lock_guard lock(mutex_);
  entry.fetched = clock_->now();
  entries_[parent] = std::move(entry);
}

void FolderListingCache::add_uploaded(const std::string& parent, const DriveFile& file) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(parent);
  // With no entry nothing is added, so one upload never creates a listing that would look
  // complete. An existing file of the same name is replaced by the uploaded one.
  if (it != entries_.end()) it->second.files.insert_or_assign(file.name, file);
}

void FolderListingCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void clear_folder_listing_cache(const DriveClient& client) {
  client.listing_cache().clear();
}

void cache_uploaded_file(const DriveClient& client, const std::string& parent, const DriveFile& file) {
  client.listing_cache().add_uploaded(parent, file);
}

// --- the client -------------------------------------------------------------------------

DriveClient::DriveClient(http::HttpClientPool pool, std::shared_ptr<auth::TokenStore> tokens,
                         const GoogleEndpoints& endpoints, DriveClientOptions options)
    : pool_(std::move(pool)),
      base_url_(endpoints.drive_api_url),
      upload_base_url_(endpoints.drive_upload_url),
      tokens_(std::move(tokens)),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      jitter_(options.jitter ? std::move(options.jitter) : system_jitter()) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  while (!upload_base_url_.empty() && upload_base_url_.back() == '/') upload_base_url_.pop_back();
  // The cache is given the client's clock, so a fixed clock also fixes listing freshness.
  listing_cache_ = std::make_shared<FolderListingCache>(clock_);
  auto origins = std::make_shared<std::set<std::string>>();
  for (const auto* url : {&endpoints.drive_api_url, &endpoints.drive_upload_url, &endpoints.oauth_token_url,
                          &endpoints.oauth_auth_url}) {
    // An endpoint that origin_of cannot parse adds no origin. The finished set is shared by every
    // copy of the client.
    if (auto o = origin_of(*url)) origins->insert(origin_key(*o));
  }
  token_origins_ = std::move(origins);
}

bool DriveClient::may_carry_token(std::string_view url) const {
  const auto o = origin_of(url);
  if (!o) return false;
  // A configured origin must match scheme, host and port exactly, so even a plain-http configured
  // endpoint carries the token. Any other address needs https and a Google host.
  if (token_origins_->count(origin_key(*o)) > 0) return true;
  return o->scheme == "https" && is_google_host(o->host);
}

std::string access_token_for_request(const DriveClient& client, std::stop_token stop) {
  const auto tokens = client.tokens().load_stored_tokens();
  if (!tokens) throw AppError::auth(kNotSignedIn);
  // wall_ms is in milliseconds while expires_at is compared in seconds, hence the division.
  const std::int64_t now = client.clock().wall_ms() / 1000;
  if (tokens->expires_at > now + auth::kExpiryMarginSeconds) return tokens->access_token;
  // The refresh is not forced here, unlike the one after a 401 in the send loop.
  return auth::refresh_access_token(client.tokens(), false, stop);
}

AppError drive_api_error(const http::Response& response) {
  const auto status = static_cast<std::uint16_t>(response.status);
  const std::string text = utf8_lossy(response.body);
  // Parsing without exceptions gives a discarded value on bad JSON, which is not an object and
  // falls to the raw-text cases below.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string()) {
        // Example: status 403 with {"error":{"message":"User Rate Limit
        // Exceeded","errors":[{"reason":"userRateLimitExceeded"}]}} gives DriveApi 403 with that
        // message and one reason.
        return AppError::drive_api(status, message->get<std::string>(), error_reasons(*error));
      }
    }
  }
  if (!text.empty()) return AppError::drive_api(status, text);
  // An empty body, for example a bare 502, yields "HTTP 502".
  return AppError::drive_api(status, "HTTP " + std::to_string(response.status));
}

bool is_retryable(const AppError& error) {
  if (error.kind() != AppErrorKind::DriveApi) return false;
  switch (error.status()) {
    case 403:
      // A 403 is retried only when a rate-limit reason appears in the payload or in any cause; any
      // other 403 fails at once.
      return is_rate_limit_text(error.payload()) ||
             std::any_of(error.causes().begin(), error.causes().end(), is_rate_limit_text);
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

bool is_retryable(const http::HttpError& error) {
  switch (error.kind()) {
    case http::ErrorKind::Timeout:
    case http::ErrorKind::Connect:
    case http::ErrorKind::Request:
    case http::ErrorKind::Body:
      return true;
    // Never retried; the send loop turns it into AppError Cancelled before this is consulted.
    case http::ErrorKind::Cancelled:
      return false;
    // These fall through to the cause test below instead of being decided by kind.
    case http::ErrorKind::Decode:
    case http::ErrorKind::Other:
      break;
  }
  char buffer[128];
  // The system's own text for ETIMEDOUT is looked for in the causes, so a time-out reported only
  // inside a wrapped system error is still retried.
  const std::string os_timeout = strerror_r(ETIMEDOUT, buffer, sizeof buffer);
  return std::any_of(error.causes().begin(), error.causes().end(),
                     [&](const std::string& cause) { return cause.find(os_timeout) != std::string::npos; });
}

std::optional<std::pair<std::string, std::string>> resource_key_header(std::string_view id,
                                                                       std::string_view resource_key) {
  const std::string key = zephlane::trim_unicode_space(resource_key);
  // Example: id "abc" with key " 0-xyz " gives "abc/0-xyz", while a key containing '/' or '.'
  // returns nullopt.
  if (key.empty()) return std::nullopt;
  for (char c : key) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::pair<std::string, std::string>("X-Goog-Drive-Resource-Keys", std::string(id) + "/" + key);
}

http::HttpError decode_error(const http::Response& response, const std::string& detail) {
  return http::HttpError(
      http::ErrorKind::Decode,
      "error decoding response body for url (" + http::url_for_message(response.effective_url) + ")",
      {detail});
}

void send_with_retry_raw(const DriveClient& client, http::HttpClient& http, const RequestRecipe& recipe,
                         const std::function<void(const http::Response&)>& accept, std::stop_token stop,
                         const SendOptions& options) {
  // Wraps a single HttpClient as a Sender for the general loop.
  send_with_retry_raw(
      client, [&http](const http::Request& request, std::stop_token s) { return http.send(request, s); },
      recipe, accept, stop, options);
}

void send_with_retry_raw(const DriveClient& client, const Sender& send, const RequestRecipe& recipe,
                         const std::function<void(const http::Response&)>& accept, std::stop_token stop,
                         const SendOptions& options) {
  // Read once, before the first send; only a 401 replaces it.
  std::string token = access_token_for_request(client, stop);
  bool refreshed = false;
  for (int attempt = 0; attempt < kMaxSends; ++attempt) {
    // Checked before every send, including the immediate resend after a refresh.
    if (stop.stop_requested()) throw AppError::cancelled();
    // The recipe is called anew for each send, so every attempt gets a fresh request and the
    // Authorization header is added exactly once per copy.
    http::Request request = recipe();
    if (options.send_token && client.may_carry_token(request.url)) {
      request.headers.emplace_back("Authorization", "Bearer " + token);
    }

    std::optional<AppError> error;
    bool retryable = false;
    try {
      const http::Response response = send(request, stop);
      // also_success lets one non-2xx status, for example 404, reach accept as a success.
      const bool success = (response.status >= 200 && response.status <= 299) ||
                           (options.also_success && response.status == *options.also_success);
      if (!success) {
        error = drive_api_error(response);
        retryable = is_retryable(*error);
      } else {
        try {
          accept(response);
          return;
        } catch (const JsonError& e) {
          // A body the reader cannot decode becomes a Decode error, and retryable stays false, so
          // it is thrown without a resend.
          error = decode_error(response, e.what()).to_app_error();
        } catch (const nlohmann::json::exception& e) {
          error = decode_error(response, e.what()).to_app_error();
        }
      }
    } catch (const http::HttpError& e) {
      // Cancellation, whether from the send or from accept, ends the loop at once.
      if (e.kind() == http::ErrorKind::Cancelled) throw AppError::cancelled();
      error = e.to_app_error();
      retryable = is_retryable(e);
    } catch (const AppError& e) {  // from the success reader
      // An AppError from accept is judged like a server answer, so a DriveApi 503 raised there is
      // retried.
      error = e;
      retryable = is_retryable(e);
    }

    // Only the first 401 triggers a refresh; it is forced and the resend follows without back-off.
    // A second 401 is not retryable and is thrown below. A 401 on the sixth send still refreshes,
    // then throws.
    if (error->kind() == AppErrorKind::DriveApi && error->status() == 401 && !refreshed) {
      refreshed = true;
      token = auth::refresh_access_token(client.tokens(), true, stop);
      if (attempt + 1 < kMaxSends) continue;  // the resend goes at once
      throw *error;
    }
    if (retryable && attempt + 1 < kMaxSends) {
      // sleep_for returns false when a stop arrives during the wait. Example: five 503s then a 200
      // wait about 350, 700, 1400, 2800 and 5600 ms plus jitter; six 503s throw the last error.
      if (!client.clock().sleep_for(backoff_delay(attempt, client.jitter()), stop))
        throw AppError::cancelled();
      continue;
    }
    throw *error;
  }
  throw AppError::http("no send left");  // unreachable: the last send always ends the loop
}

http::Request json_request(std::string method, std::string url, std::optional<std::string> json_body) {
  http::Request request{.method = std::move(method), .url = std::move(url), .body = std::move(json_body)};
  // Without a body no Content-Type header is set.
  if (request.body) request.headers = {{"Content-Type", "application/json"}};
  return request;
}

}  // namespace zephlane::drive
