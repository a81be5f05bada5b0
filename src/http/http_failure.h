// The errors every backend makes the same way: a short text naming the failing step and the
// URL (never its credentials), and the checks a request must pass before anything is sent.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "http/http_error.h"

namespace zephlane::http {

// "<step> for url (<url>)" with the given causes.
HttpError http_failure(ErrorKind kind, std::string_view step, std::string_view url,
                       std::vector<std::string> causes);
HttpError cancelled_error(std::string_view url);
HttpError stall_error(std::string_view url, std::chrono::milliseconds stall_timeout);

// The URL as shown in an error text: without any user name or password.
std::string url_for_message(std::string_view url);

// Throws when a header name is empty or holds a colon or a line break, or a value holds a line
// break: such a header could smuggle another header or request. The text never echoes a value.
void check_request_headers(const Request& request);

}  // namespace zephlane::http
