/*
 * Builds a client by choosing one backend from the settings' version, then forwards every send to
 * that backend unchanged. The header helpers below scan a HeaderList for the first name that
 * matches when ASCII case is ignored, and Response::header is only a shortcut over them.
 */
#include "http/http_client.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "http/curl/curl_backend.h"
#include "http/http_backend.h"
#include "http/quic/quic_backend.h"

namespace zephlane::http {
// Only Http3Only picks the QUIC backend; any other version gets the libcurl one. The backend reads
// `settings` before they are moved into the client, so these two statements must stay in this
// order.
std::shared_ptr<HttpClient> HttpClient::build(ClientSettings settings) {
  std::unique_ptr<HttpBackend> backend = settings.version == HttpVersion::Http3Only
                                             ? make_quic_backend(settings)
                                             : std::make_unique<CurlBackend>(settings);
  // `new` is used here rather than make_shared because the constructor is private and make_shared
  // could not reach it.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings), std::move(backend)));
}

HttpClient::HttpClient(ClientSettings settings, std::unique_ptr<HttpBackend> backend)
    : settings_(std::move(settings)), backend_(std::move(backend)) {}
HttpClient::~HttpClient() = default;

Response HttpClient::send(const Request& request, std::stop_token stop) {
  return backend_->send(request, std::move(stop));
}

const ClientSettings& HttpClient::settings() const {
  return settings_;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  // The four-iterator std::equal returns false when the lengths differ, so "Host" and "Hosts"
  // never match. The cast to unsigned char keeps std::tolower defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Returns a copy of the first match only, so later duplicates such as a second Set-Cookie are
// never returned; nullopt when no name matches.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignore_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> Response::header(std::string_view name) const {
  return find_header(headers, name);
}

}  // namespace zephlane::http
