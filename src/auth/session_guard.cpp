#include "auth/session_guard.h"

namespace zephlane::auth {
namespace {

// The session this thread's requests are made for; none outside a SessionGuard.
thread_local std::optional<std::string> guarded_session;

}  // namespace

AppError session_ended_error() {
  return AppError::auth(kSessionEndedMessage);
}

bool is_session_ended(const AppError& error) {
  return error.kind() == AppErrorKind::Auth && error.payload() == kSessionEndedMessage;
}

SessionGuard::SessionGuard(std::string session) : outer_(std::move(guarded_session)) {
  guarded_session = std::move(session);
}

SessionGuard::~SessionGuard() {
  guarded_session = std::move(outer_);
}

const std::optional<std::string>& SessionGuard::current() {
  return guarded_session;
}

}  // namespace zephlane::auth
