/*
 * Keeps the token endpoint's scripted answers in FIFO order and decides which bearer tokens pass.
 * While no token has been accepted, any non-empty token passes. After that, only tokens that were
 * accepted, issued or remembered pass. Every method locks mu_.
 */
#include "fakes/fake_state.h"

namespace zephlane::fakes {

void OAuthState::push_answer(int status, std::string body) {
  std::lock_guard lock(mu_);
  answers_.push_back({status, std::move(body)});
}

std::optional<OAuthState::Answer> OAuthState::take_answer() {
  std::lock_guard lock(mu_);
  if (answers_.empty()) return std::nullopt;
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::string OAuthState::issue_token() {
  std::lock_guard lock(mu_);
  // The counter is pre-incremented, so each call yields a new name such as "fake-access-1", then
  // "fake-access-2".
  std::string token = "fake-access-" + std::to_string(++issued_count_);
  issued_.insert(token);
  return token;
}

void OAuthState::remember_issued(const std::string& token) {
  std::lock_guard lock(mu_);
  issued_.insert(token);
}

void OAuthState::accept(const std::string& token) {
  std::lock_guard lock(mu_);
  accepted_.insert(token);
}

bool OAuthState::token_passes(const std::string& token) const {
  std::lock_guard lock(mu_);
  // An empty token fails even while the accepted set is empty.
  if (token.empty()) return false;
  if (accepted_.empty()) return true;
  return accepted_.count(token) > 0 || issued_.count(token) > 0;
}

}  // namespace zephlane::fakes
