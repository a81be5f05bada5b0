// SessionGuard: names the sign-in session a piece of work is done for. While a guard lives on a
// thread, the token store hands that thread tokens only while the session lasts, so a request made
// for one session never goes out with another's tokens. Work a guarded thread hands to other
// threads takes the session along through in_this_session.
//
//   auth::SessionGuard guard(session);         // on the command's thread
//   std::thread(auth::in_this_session([] { ... })).detach();
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"

namespace zephlane::auth {

// The display text of a request refused because it was made for a sign-in session that has ended.
inline constexpr const char* kSessionEndedMessage =
    "Phiên đăng nhập đã đổi; yêu cầu của phiên trước không được thực hiện.";
AppError session_ended_error();
bool is_session_ended(const AppError& error);

class SessionGuard {
 public:
  explicit SessionGuard(std::string session);
  ~SessionGuard();
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

  // The session this thread works for; none outside a guard.
  static const std::optional<std::string>& current();

 private:
  std::optional<std::string> outer_;
};

// `work`, made to run for the session of the thread that wraps it (none: for whoever is signed in),
// on whatever thread calls it.
template <typename Work>
auto in_this_session(Work work) {
  return [ session = SessionGuard::current(), work = std::move(work) ](
             auto&&... args) mutable -> decltype(auto) requires std::invocable<Work&, decltype(args)...> {
    if (!session) return work(std::forward<decltype(args)>(args)...);
    SessionGuard guard(*session);
    return work(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace zephlane::auth
