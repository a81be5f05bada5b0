// Loopback sign-in: `start_oauth_login` signs a Google account in through the default browser.
// It listens on 127.0.0.1 (a port the system picks), opens Google's consent page with PKCE
// (S256) and a random `state`, waits for the browser's redirect to /callback, answers it with a
// small HTML page, exchanges the code at the token endpoint, caches the tokens and ends with the
// sign-in status, which registers the account and saves its tokens.
//
//   AuthStatus status = run_oauth_login(store, context);                       // throws AppError
//   run_oauth_login(store, context, {.wait = std::chrono::milliseconds(200)});  // tests: a short wait
//
// The `state` is compared before an `error` is honoured, and every text echoed into a page is
// HTML-escaped. No token, code or secret reaches the log.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_status.h"
#include "auth/token_store.h"
#include "platform/url_opener.h"

namespace zephlane::auth {

inline constexpr std::chrono::seconds kSignInWait{300};
inline constexpr std::size_t kCallbackReadLimit = 8192;
inline constexpr const char* kSignInScope =
    "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/userinfo.email "
    "https://www.googleapis.com/auth/userinfo.profile";

inline constexpr const char* kNoClientText =
    "Vui lòng nhập Client ID & Client Secret trước khi đăng nhập Google.";
inline constexpr const char* kStateMismatchText = "OAuth state không hợp lệ (CSRF guard).";
inline constexpr const char* kRefusedPrefix = "Google OAuth trả về lỗi: ";
inline constexpr const char* kMissingDriveText =
    "Bạn chưa tích chọn ô cấp quyền truy cập Google Drive trên màn hình Google. Vui lòng bấm Đăng nhập với "
    "Google lại và tích chọn ô Google Drive.";
inline constexpr const char* kTimeoutText = "Hết thời gian chờ đăng nhập Google (5 phút).";
inline constexpr const char* kBadCallbackPrefix = "Callback URL lỗi: ";
inline constexpr const char* kBadAuthUrlPrefix = "URL OAuth không hợp lệ: ";
inline constexpr const char* kExchangeFailedPrefix = "Đổi OAuth token thất bại (";

inline constexpr std::string_view kFaviconAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kStatePage =
    "<!doctype html><meta charset='utf-8'><body>State không khớp.</body>";

struct SignInOptions {
  std::chrono::milliseconds wait = kSignInWait;  // the whole callback wait
};

// What the sign-in needs besides the token store.
struct SignInContext {
  std::string auth_url;              // Google's authorization address
  platform::UrlOpener& browser;      // opens it
  SignedInUserLookup who_signed_in;  // for the status the sign-in ends with
};

// `n` random bytes (the system's secure generator) in base64url without padding.
std::string random_url_token(std::size_t n);
// Base64url without padding of SHA-256 over the verifier's bytes.
std::string pkce_challenge(std::string_view verifier);
std::string html_escape(std::string_view text);

// The browser-facing pages, whole HTTP answers included.
std::string success_page();
std::string missing_permission_page();
std::string refusal_page(std::string_view error);  // `error` is escaped
std::string http_answer(int status, std::string_view page);

// The values a callback request carries; the last occurrence of a name wins.
struct CallbackValues {
  std::optional<std::string> code, state, error, scope;
};
// The request's target: the second word of its first line, "/" when there is none.
std::string request_target(std::string_view request);
// The target's query values. Throws AppError Auth ("Callback URL lỗi: ...") when the target
// does not continue "http://127.0.0.1" into an address.
CallbackValues callback_values(std::string_view target);

AuthStatus run_oauth_login(TokenStore& store, const SignInContext& context,
                           const SignInOptions& options = {});

}  // namespace zephlane::auth
