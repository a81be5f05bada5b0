/*
 * Builds AppError values. Each factory sets a kind and a payload, and the constructor derives the
 * user-facing display text once. debug() gives a kind-tagged form with the payload JSON-escaped,
 * and to_command_error() turns the display text into the JSON string that a failed command
 * answers.
 */
#include "core/error.h"

#include <cstring>

namespace zephlane {
namespace {

// Prefixes the payload with a fixed text for each kind. Paused and Cancelled ignore the payload.
// DriveApi puts the status in parentheses, so status 404 with "File not found" shows "(404): File
// not found" after the prefix.
std::string display_for(AppErrorKind kind, const std::string& payload, std::uint16_t status) {
  switch (kind) {
    case AppErrorKind::Io:
      return "Lỗi đọc/ghi tệp: " + payload;
    case AppErrorKind::Http:
      return "Lỗi mạng HTTP: " + payload;
    case AppErrorKind::Database:
      return "Lỗi cơ sở dữ liệu SQLite: " + payload;
    case AppErrorKind::Auth:
      return "Lỗi xác thực Google OAuth: " + payload;
    case AppErrorKind::DriveApi:
      return "Lỗi Google Drive API (" + std::to_string(status) + "): " + payload;
    case AppErrorKind::Keyring:
      return "Lỗi lưu trữ bảo mật Keyring: " + payload;
    case AppErrorKind::Paused:
      return "Đã tạm dừng truyền tải";
    case AppErrorKind::Cancelled:
      return "Đã hủy truyền tải";
    case AppErrorKind::InvalidInput:
      return "Dữ liệu đầu vào không hợp lệ: " + payload;
    case AppErrorKind::Json:
      return "Lỗi JSON: " + payload;
  }
  // Reached only for values outside the listed kinds, which then show the bare payload.
  return payload;
}

const char* kind_name(AppErrorKind kind) {
  switch (kind) {
    case AppErrorKind::Io:
      return "Io";
    case AppErrorKind::Http:
      return "Http";
    case AppErrorKind::Database:
      return "Database";
    case AppErrorKind::Auth:
      return "Auth";
    case AppErrorKind::DriveApi:
      return "DriveApi";
    case AppErrorKind::Keyring:
      return "Keyring";
    case AppErrorKind::Paused:
      return "Paused";
    case AppErrorKind::Cancelled:
      return "Cancelled";
    case AppErrorKind::InvalidInput:
      return "InvalidInput";
    case AppErrorKind::Json:
      return "Json";
  }
  return "?";
}

}  // namespace

AppError::AppError(AppErrorKind kind, std::string payload, std::uint16_t status,
                   std::vector<std::string> causes)
    : kind_(kind), payload_(std::move(payload)), status_(status), causes_(std::move(causes)) {
  // The display text is computed once here, from the kind, payload and status.
  display_ = display_for(kind_, payload_, status_);
}

AppError AppError::io(std::string text) {
  return {AppErrorKind::Io, std::move(text)};
}
AppError AppError::io(const std::error_code& code) {
  // The system message gets the numeric code appended; for example, code 2 ends in "(os error 2)".
  return {AppErrorKind::Io, code.message() + " (os error " + std::to_string(code.value()) + ")"};
}
AppError AppError::io_errno(int err) {
  // errno values are read in the generic category, so their messages come from the portable set.
  return io(std::error_code(err, std::generic_category()));
}
AppError AppError::http(std::string text, std::vector<std::string> causes) {
  return {AppErrorKind::Http, std::move(text), 0, std::move(causes)};
}
AppError AppError::database(std::string text) {
  return {AppErrorKind::Database, std::move(text)};
}
AppError AppError::auth(std::string text) {
  return {AppErrorKind::Auth, std::move(text)};
}
AppError AppError::drive_api(std::uint16_t status, std::string message, std::vector<std::string> reasons) {
  // DriveApi keeps the API's reasons in causes_, but to_command_error only appends causes for Http
  // errors.
  return {AppErrorKind::DriveApi, std::move(message), status, std::move(reasons)};
}
AppError AppError::keyring(std::string text) {
  return {AppErrorKind::Keyring, std::move(text)};
}
AppError AppError::paused() {
  return {AppErrorKind::Paused, {}};
}
AppError AppError::cancelled() {
  return {AppErrorKind::Cancelled, {}};
}
AppError AppError::invalid_input(std::string text) {
  return {AppErrorKind::InvalidInput, std::move(text)};
}
AppError AppError::json(std::string text) {
  return {AppErrorKind::Json, std::move(text)};
}

std::string AppError::debug() const {
  std::string out = kind_name(kind_);
  switch (kind_) {
    case AppErrorKind::Paused:
    case AppErrorKind::Cancelled:
      return out;
    case AppErrorKind::DriveApi:
      // nlohmann::json(...).dump() quotes and escapes the payload, giving for example DriveApi {
      // status: 403, message: "denied" }.
      return out + " { status: " + std::to_string(status_) + ", message: " + nlohmann::json(payload_).dump() +
             " }";
    default:
      return out + "(" + nlohmann::json(payload_).dump() + ")";
  }
}

nlohmann::ordered_json AppError::to_command_error() const {
  std::string text = display_;
  if (kind_ == AppErrorKind::Http) {
    // Each network cause is appended after a dash; two causes give the display text + " — a — b".
    for (const auto& cause : causes_) text += " — " + cause;
  }
  return nlohmann::ordered_json(std::move(text));
}

}  // namespace zephlane
