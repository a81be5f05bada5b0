// Turning a failed libcurl transfer into an HttpError: the kind, a short text naming the
// failing step and the URL, and the deeper causes (libcurl's detail, then the OS error).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "http/http_error.h"
#include "http/http_failure.h"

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

}  // namespace zephlane::http
