// Google's authorization endpoint and the authorization-code grant of its token endpoint.
#include <openssl/sha.h>

#include <regex>

#include "fakes/router.h"
#include "fakes/sign_in_state.h"

namespace zephlane::fakes {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// Base64url without padding: six bits per character, and leftover bits are padded with zeros on
// the right. A 32-byte SHA-256 digest is 256 bits, which gives 42 full characters with 4 bits left
// over, so 43 characters.
std::string base64url(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Only the low count bits still matter. count stays under 14, so the bits pushed out of the
    // 32-bit word were already written.
    bits = (bits << 8) | data[i];
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

// The S256 challenge: the verifier's SHA-256 digest, base64url-encoded, compared by exchange with
// the challenge stored at authorization.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest, sizeof digest);
}

Reply bad_request(const std::string& error, const std::string& description) {
  return Reply::json(400, {{"error", error}, {"error_description", description}});
}

Reply authorize(const Call& call, SignInState& sign_in) {
  static const std::regex kLoopback(R"(http://127\.0\.0\.1:[0-9]{1,5}/callback)");
  const std::string expected_client = sign_in.client_id();
  // An empty configured client id lets any client_id through.
  if (!expected_client.empty() && call.param("client_id") != expected_client) {
    return bad_request("invalid_client", "The OAuth client was not found.");
  }
  const std::string redirect = call.param("redirect_uri");
  if (!std::regex_match(redirect, kLoopback)) return bad_request("redirect_uri_mismatch", "Bad redirect.");
  if (call.param("code_challenge_method") != "S256" || call.param("code_challenge").empty()) {
    return bad_request("invalid_request", "PKCE S256 is required.");
  }
  if (call.param("response_type") != "code") return bad_request("unsupported_response_type", "Need code.");

  // A script is consumed only after every check has passed, so rejected requests leave the scripts
  // in place.
  SignInScript script = sign_in.next_script();
  std::string location = redirect + "?";
  // A scripted error redirects with error= instead of a code; the state is still echoed below.
  if (!script.error.empty()) {
    location += "error=" + percent_encode(script.error);
  } else {
    // The grant stores the challenge, redirect address and scripted user; exchange later checks
    // the first two and uses the user.
    const std::string code = sign_in.grant({call.param("code_challenge"), redirect, std::move(script.about)});
    location += "code=" + percent_encode(code) + "&scope=" + percent_encode(call.param("scope"));
  }
  // has_param echoes the state even when it is present but empty.
  if (call.has_param("state")) location += "&state=" + percent_encode(call.param("state"));
  Reply reply = Reply::text(302, "", "text/html; charset=utf-8");
  reply.headers.emplace_back("Location", location);
  return reply;
}

Reply exchange(const Call& call, FakeState& state, SignInState& sign_in) {
  // A code that redeem does not know, an empty one included, is answered with invalid_grant.
  std::optional<SignInState::Grant> grant = sign_in.redeem(call.param("code"));
  if (!grant) return bad_request("invalid_grant", "Malformed auth code.");
  // The redirect address must equal the one given at authorization, character for character.
  if (call.param("redirect_uri") != grant->redirect_uri) return bad_request("invalid_grant", "Bad Request");
  if (s256(call.param("code_verifier")) != grant->challenge) {
    return bad_request("invalid_grant", "Invalid code verifier.");
  }
  const std::string access = state.oauth.issue_token();
  // The refresh token is derived from the access token, e.g. "fake-refresh-for-fake-access-3".
  const std::string refresh = "fake-refresh-for-" + access;
  // With no scripted user, the tokens are issued but bound to no identity.
  if (!grant->about.is_null()) {
    state.drive.set_about_for_token(access, grant->about);
    sign_in.remember_user(refresh, grant->about);
  }
  const nlohmann::json body = {{"access_token", access},
                               {"refresh_token", refresh},
                               {"expires_in", 3599},
                               {"token_type", "Bearer"},
                               {"scope", "https://www.googleapis.com/auth/drive"}};
  return Reply::text(200, body.dump(), kJson);
}

// A refresh of a signed-in user's token hands out an access token of the same user, as Google's does.
void keep_user_on_refresh(const Call& call, const Reply& reply, FakeState& state, SignInState& sign_in) {
  // Nothing to bind when the plain token route failed or sent no body.
  if (reply.status != 200 || !reply.data) return;
  // An unknown refresh token gives null, and the new access token stays unbound.
  const nlohmann::json about = sign_in.user_of(call.param("refresh_token"));
  if (about.is_null()) return;
  // Only the reply's window is parsed, not the whole shared buffer.
  const auto body = nlohmann::json::parse(reply.data->substr(reply.offset, reply.length), nullptr, false);
  if (body.is_object() && body.contains("access_token") && body["access_token"].is_string()) {
    state.drive.set_about_for_token(body["access_token"].get<std::string>(), about);
  }
}

}  // namespace

void add_sign_in_routes(Router& router, FakeState& state, SignInState& sign_in) {
  // A private router holding the plain token route. The handler captures it by shared_ptr, so it
  // lives as long as the handler.
  auto others = std::make_shared<Router>();
  add_oauth_routes(*others, state);
  router.add("GET", "/o/oauth2/v2/auth", [&sign_in](const Call& call) { return authorize(call, sign_in); });
  router.add("POST", "/token", [&state, &sign_in, others](const Call& call) {
    // The authorization-code grant is handled here. Every other grant type falls through to the
    // plain token route, and a refresh also carries the signed-in user over to the new token.
    if (call.param("grant_type") == "authorization_code") return exchange(call, state, sign_in);
    Reply reply = others->dispatch(call.req);
    if (call.param("grant_type") == "refresh_token") keep_user_on_refresh(call, reply, state, sign_in);
    return reply;
  });
}

}  // namespace zephlane::fakes
