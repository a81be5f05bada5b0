// Google's OAuth endpoints.
#include "fakes/router.h"

namespace zephlane::fakes {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

Reply token(const Call& call, FakeState& state) {
  // A queued answer is sent as it stands, whatever its status. Only when none is queued does the
  // default success below apply.
  if (auto answer = state.oauth.take_answer()) {
    // A scripted success still hands out a token the Drive routes should take.
    if (answer->status / 100 == 2) {
      // Parsed without exceptions: a malformed body becomes a discarded value, fails is_object,
      // and no token is remembered.
      const auto parsed = nlohmann::json::parse(answer->body, nullptr, false);
      if (parsed.is_object() && parsed.contains("access_token") && parsed["access_token"].is_string()) {
        state.oauth.remember_issued(parsed["access_token"].get<std::string>());
      }
    }
    return Reply::text(answer->status, std::move(answer->body), kJson);
  }
  // Each default answer issues a new token. That token passes the bearer check even after a test
  // has restricted the accepted tokens.
  const nlohmann::json body = {{"access_token", state.oauth.issue_token()},
                               {"expires_in", 3599},
                               {"token_type", "Bearer"},
                               {"scope", "https://www.googleapis.com/auth/drive"}};
  return Reply::text(200, body.dump(), kJson);
}

}  // namespace

void add_oauth_routes(Router& router, FakeState& state) {
  router.add("POST", "/token", [&state](const Call& call) { return token(call, state); });
}

}  // namespace zephlane::fakes
