/*
 * Builds and sends Drive media transfers. media_url and export_url form the addresses;
 * build_media_request adds an optional byte range and build_export_request the export type.
 * transfer_sender returns a Sender closure that, on each call, picks the HTTP/3 or HTTP/2 client
 * of one pool slot through select_client. When an HTTP/3 send fails in a way is_http3_unreachable
 * accepts, it marks HTTP/3 unusable for the whole pool and sends again over HTTP/2.
 */
#include "drive/media_requests.h"

#include <charconv>

#include "auth/token_refresh.h"
#include "core/logging.h"

namespace zephlane::drive {
namespace {

constexpr std::string_view kLogTarget = "zephlane_lib::drive::media";

std::string fallback_text(const http::HttpError& error) {
  std::string text = kHttp3FallbackWarning;
  const std::size_t slot = text.find("{}");
  return text.replace(slot, 2, error.message());
}

}  // namespace

std::string media_url(const DriveClient& drive, const std::string& file_id) {
  return drive.base_url() + "/files/" + file_id + "?alt=media&supportsAllDrives=true";
}

std::string export_url(const DriveClient& drive, const std::string& file_id) {
  return drive.base_url() + "/files/" + file_id + "/export";
}

http::Request build_media_request(std::string url, std::optional<ByteRange> range) {
  http::Request request{.url = std::move(url)};
  if (range) {
    // Both ends are inclusive: first 0 and last 1023 ask for 1024 bytes.
    request.headers.emplace_back("Range",
                                 "bytes=" + std::to_string(range->first) + "-" + std::to_string(range->last));
    // Compression is turned off for ranged reads, so the byte offsets refer to the stored file and
    // not an encoded form.
    request.accept_encoding = false;
  }
  return request;
}

std::optional<std::uint64_t> content_range_start(const std::optional<std::string>& value) {
  if (!value || !value->starts_with("bytes ")) return std::nullopt;
  const char* first = value->data() + 6;
  const char* last = value->data() + value->size();
  std::uint64_t start = 0;
  const auto [end, ec] = std::from_chars(first, last, start);
  if (ec != std::errc() || end == last || *end != '-') return std::nullopt;
  return start;
}

http::Request build_export_request(const std::string& url, const std::string& export_mime_type) {
  return http::Request{.url = url + "?" + auth::encode_form({{"mimeType", export_mime_type}})};
}

ChosenClient select_client(const http::HttpClientPool& pool, std::size_t index, bool prefer_http3,
                           const std::string& base_url) {
  http::HttpClient* h2 = pool.h2_at(index).get();
  // All of these must hold: the caller's preference, the shared flag still true, an https base and
  // at least one HTTP/3 client.
  if (prefer_http3 && pool.http3_usable && pool.http3_usable->load() && base_url.starts_with("https://") &&
      !pool.h3.empty()) {
    http::HttpClient* h3 = pool.h3_at(index).get();
    // Without HTTP/3 in the HTTP library the slot carries the HTTP/2 client itself.
    if (h3 != h2) return {h3, true};
  }
  return {h2, false};
}

bool is_http3_unreachable(const http::HttpError& error) {
  // Once an answer has begun QUIC did reach the server: a failure after that, a stall included,
  // is retried over HTTP/3 like any other.
  if (error.answer_started()) return false;
  switch (error.kind()) {
    case http::ErrorKind::Connect:
    case http::ErrorKind::Timeout:
    case http::ErrorKind::Request:
      return true;
    default:
      return false;
  }
}

Sender transfer_sender(const http::HttpClientPool& pool, std::size_t index, bool prefer_http3,
                       std::string base_url, RequestRecipe rebuild) {
  return [pool, index, prefer_http3, base_url = std::move(base_url), rebuild = std::move(rebuild)](
             const http::Request& request, std::stop_token stop) {
    const ChosenClient chosen = select_client(pool, index, prefer_http3, base_url);
    // An HTTP/2 send has no fallback, so its errors pass straight through.
    if (!chosen.http3) return chosen.client->send(request, stop);
    try {
      return chosen.client->send(request, stop);
    } catch (const http::HttpError& error) {
      if (!is_http3_unreachable(error)) throw;
      log::warn(kLogTarget, fallback_text(error));
      // The flag is shared through the pool, so later select_client calls in every sender choose
      // HTTP/2.
      pool.http3_usable->store(false);
      if (!rebuild) return pool.h2_at(index)->send(request, stop);
      // With a rebuild recipe the request is made afresh and only Authorization is copied from the
      // failed one; without a recipe the same request is sent again.
      http::Request again = rebuild();
      for (const auto& header : request.headers) {
        if (header.first == "Authorization") again.headers.push_back(header);
      }
      return pool.h2_at(index)->send(again, stop);
    }
  };
}

}  // namespace zephlane::drive
