// AppError: the one error type of the back end. Every operation that can fail throws it
// (or a lower-level error that a boundary converts into it); every failed command answers
// its display text. Each variant has a fixed Vietnamese display text; only `Http` carries
// a cause chain, which the command answer appends after " — ".
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace zephlane {

enum class AppErrorKind {
  Io,
  Http,
  Database,
  Auth,
  DriveApi,
  Keyring,
  Paused,
  Cancelled,
  InvalidInput,
  Json
};

class AppError : public std::exception {
 public:
  static AppError io(std::string text);
  static AppError io(const std::error_code& code);
  static AppError io_errno(int err);
  // `text` is the HTTP client's own error text; `causes` its deeper causes, outermost first.
  static AppError http(std::string text, std::vector<std::string> causes = {});
  static AppError database(std::string text);
  static AppError auth(std::string text);
  // `reasons`: the reasons of Google's error.errors[], which the retry decision reads; never shown.
  static AppError drive_api(std::uint16_t status, std::string message, std::vector<std::string> reasons = {});
  static AppError keyring(std::string text);
  static AppError paused();
  static AppError cancelled();
  static AppError invalid_input(std::string text);
  static AppError json(std::string text);

  AppErrorKind kind() const { return kind_; }
  // The payload's own text (the I/O, HTTP, SQLite or JSON text, or the message).
  const std::string& payload() const { return payload_; }
  std::uint16_t status() const { return status_; }
  // Http: the deeper causes, outermost first. DriveApi: the reasons of Google's error.errors[].
  const std::vector<std::string>& causes() const { return causes_; }

  // The fixed display text with the payload filled in.
  const std::string& display() const { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }
  // Variant name with its payload, for logs and fatal messages.
  std::string debug() const;
  // What a failed command answers: a JSON string; for `Http` the cause chain follows.
  nlohmann::ordered_json to_command_error() const;

 private:
  AppError(AppErrorKind kind, std::string payload, std::uint16_t status = 0,
           std::vector<std::string> causes = {});

  AppErrorKind kind_;
  std::string payload_;
  std::uint16_t status_ = 0;
  std::vector<std::string> causes_;
  std::string display_;
};

}  // namespace zephlane
