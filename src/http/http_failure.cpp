/*
 * Builds the error texts that every backend shares. Each URL passes through url_for_message, so
 * credentials in the authority never reach a message. check_request_headers rejects a request's
 * headers before anything is sent.
 */
#include "http/http_failure.h"

#include <algorithm>
#include <utility>

namespace zephlane::http {
namespace {

// True when the text holds neither a carriage return nor a line feed.
bool is_clean(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

HttpError http_failure(ErrorKind kind, std::string_view step, std::string_view url,
                       std::vector<std::string> causes) {
  std::string message(step);
  message += " for url (";
  message += url_for_message(url);
  message += ")";
  return HttpError(kind, std::move(message), std::move(causes));
}

std::string url_for_message(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  // A text with no "://" is returned unchanged.
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  std::string out(url.substr(0, authority));
  out += url.substr(at + 1);
  return out;
}

HttpError cancelled_error(std::string_view url) {
  return http_failure(ErrorKind::Cancelled, "request cancelled", url, {});
}

// A stall_timeout of 60000 ms gives the cause "no data moved for 60000 ms".
HttpError stall_error(std::string_view url, std::chrono::milliseconds stall_timeout) {
  return http_failure(ErrorKind::Timeout, "operation timed out", url,
                      {"no data moved for " + std::to_string(stall_timeout.count()) + " ms"});
}

// The first bad header throws and its position is counted from 1. Empty values pass the check. A
// colon in a name would move the split between name and value.
void check_request_headers(const Request& request) {
  for (std::size_t i = 0; i < request.headers.size(); ++i) {
    const auto& [name, value] = request.headers[i];
    if (name.empty() || !is_clean(name) || name.find(':') != std::string::npos || !is_clean(value)) {
      // Never echo the value: it may be a token.
      throw HttpError(ErrorKind::Other,
                      "invalid request header for url (" + url_for_message(request.url) + ")",
                      {"header " + std::to_string(i + 1) + " has a line break or a bad name"});
    }
  }
}

}  // namespace zephlane::http
