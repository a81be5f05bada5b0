// What the fake's authorization endpoint remembers between the consent redirect and the code
// exchange: the configured client id, the scripted users still to sign in, and each handed-out
// code's PKCE challenge, redirect address and user, and the user of each refresh token it handed out.
// Internal to the fake.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fakes/fake_google.h"

namespace zephlane::fakes {

class SignInState {
 public:
  struct Grant {
    std::string challenge;
    std::string redirect_uri;
    nlohmann::json about;  // null: the default about answer
  };

  void set_client_id(std::string id) {
    std::lock_guard lock(mu_);
    client_id_ = std::move(id);
  }
  std::string client_id() const {
    std::lock_guard lock(mu_);
    return client_id_;
  }
  void push(SignInScript script) {
    std::lock_guard lock(mu_);
    scripts_.push_back(std::move(script));
  }
  SignInScript next_script() {
    std::lock_guard lock(mu_);
    if (scripts_.empty()) return {};
    SignInScript script = std::move(scripts_.front());
    scripts_.pop_front();
    return script;
  }
  std::string grant(Grant grant) {
    std::lock_guard lock(mu_);
    std::string code = "fake-code-" + std::to_string(++codes_issued_);
    grants_.emplace(code, std::move(grant));
    return code;
  }
  // Codes are single-use, as at Google.
  std::optional<Grant> redeem(const std::string& code) {
    std::lock_guard lock(mu_);
    auto it = grants_.find(code);
    if (it == grants_.end()) return std::nullopt;
    Grant grant = std::move(it->second);
    grants_.erase(it);
    return grant;
  }
  void remember_user(const std::string& refresh_token, nlohmann::json about) {
    std::lock_guard lock(mu_);
    users_[refresh_token] = std::move(about);
  }
  // Null for a refresh token sign-in did not hand out.
  nlohmann::json user_of(const std::string& refresh_token) const {
    std::lock_guard lock(mu_);
    auto it = users_.find(refresh_token);
    return it == users_.end() ? nlohmann::json() : it->second;
  }

 private:
  mutable std::mutex mu_;
  std::string client_id_;
  std::deque<SignInScript> scripts_;
  std::map<std::string, Grant> grants_;
  std::map<std::string, nlohmann::json> users_;
  std::uint64_t codes_issued_ = 0;
};

class Router;
struct FakeState;
// GET /o/oauth2/v2/auth and the code grant of POST /token; other grants go to the plain route.
void add_sign_in_routes(Router& router, FakeState& state, SignInState& sign_in);

}  // namespace zephlane::fakes
