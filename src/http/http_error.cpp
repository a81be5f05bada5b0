/*
 * Gives each ErrorKind a fixed lowercase name and builds HttpError, which keeps its message twice:
 * once as runtime_error's what() text and once as its own string.
 */
#include "http/http_error.h"

#include <utility>

namespace zephlane::http {

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Timeout:
      return "timeout";
    case ErrorKind::Connect:
      return "connect";
    case ErrorKind::Request:
      return "request";
    case ErrorKind::Body:
      return "body";
    case ErrorKind::Decode:
      return "decode";
    case ErrorKind::Other:
      return "other";
    case ErrorKind::Cancelled:
      return "cancelled";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an int.
  return "other";
}

// The base is built first and copies `message` before the member initialiser moves it into
// message_, so both hold the full text.
HttpError::HttpError(ErrorKind kind, std::string message, std::vector<std::string> causes)
    : std::runtime_error(message), kind_(kind), message_(std::move(message)), causes_(std::move(causes)) {}

}  // namespace zephlane::http
