// HttpError: a failed HTTP exchange, classified by where it failed, with a chain of deeper
// causes (outermost first) such as libcurl's detail and the operating system's error.
// AppError::Http is made from it with to_app_error(); the command answer shows the chain.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"

namespace zephlane::http {

enum class ErrorKind {
  Timeout,  // connect or total time-out, or the stall guard
  Connect,  // DNS, TCP or TLS set-up
  Request,  // the exchange failed before an answer's body (send failed, nothing came back)
  Body,     // a request or response body stream failed part-way
  Decode,   // the response body could not be decoded (content encoding)
  Other,
  Cancelled,  // the caller's stop token fired; not a fault of the exchange
};

const char* error_kind_name(ErrorKind kind);

class HttpError : public std::runtime_error {
 public:
  HttpError(ErrorKind kind, std::string message, std::vector<std::string> causes = {});
  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  AppError to_app_error() const { return AppError::http(message_, causes_); }
  // Whether the server's answer had begun (its status line had come) when the exchange failed:
  // the server was reached, whatever failed after that.
  bool answer_started() const { return answer_started_; }
  HttpError& mark_answer_started() {
    answer_started_ = true;
    return *this;
  }

 private:
  ErrorKind kind_;
  std::string message_;
  std::vector<std::string> causes_;
  bool answer_started_ = false;
};

// A client that cannot be built (bad settings, a root certificate that does not decode).
class HttpBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zephlane::http
