// Turning a failed libcurl transfer into an HttpError: the kind, a short text naming the
// failing step and the URL, and the deeper causes (libcurl's detail, then the OS error).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "http/http_error.h"

namespace zephlane::http {

struct TransferFailure {
  CURLcode code = CURLE_OK;
  std::string url;
  std::string curl_detail;  // libcurl's error buffer, may be empty
  long os_errno = 0;
  bool answer_started = false;  // a status line of an answer had arrived
  bool body_source_failed = false;
  std::string body_source_detail;
};

HttpError classify_failure(const TransferFailure& failure);
HttpError cancelled_error(std::string_view url);
HttpError stall_error(std::string_view url, std::chrono::milliseconds stall_timeout);

// The URL as shown in an error text: without any user name or password.
std::string url_for_message(std::string_view url);

}  // namespace zephlane::http
