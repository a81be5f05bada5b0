// Account commands: after sign-in the page manages the signed-in Google accounts with
// `switch_google_account` (make another registered account the active one),
// `remove_google_account` (forget one account and delete its stored tokens) and `sign_out`
// (forget the active account, or the tokens of a sign-in never tied to an account). Each works
// on the accounts registry, the token entries and the token cache, empties the Drive
// folder-listing cache so no listing of the previous account survives, and answers a fresh
// AuthStatus.
//
//   AuthStatus status = switch_google_account(state, "b@example.com");  // throws AppError
//
// E-mail arguments are trimmed of Unicode white space; stored e-mails match an argument when
// they are equal ignoring ASCII letter case.
#pragma once

#include <string_view>

#include "app/app_state.h"
#include "auth/auth_status.h"

namespace zephlane {
class CommandTable;
}

namespace zephlane::auth {

inline constexpr const char* kAccountNotFoundPrefix = "Không tìm thấy tài khoản ";
inline constexpr const char* kAccountNotFoundSuffix = " trong danh sách đã đăng nhập.";
inline constexpr const char* kSessionExpiredPrefix = "Phiên đăng nhập của ";
inline constexpr const char* kSessionExpiredSuffix = " đã hết hạn. Vui lòng đăng nhập lại.";

// Deletes the account's token entry, drops it from the registry and, when it was the active
// one, makes the first remaining account active with its tokens in the cache. Throws AppError:
// the registry's read error before anything changed, or its save error after the deletions.
void remove_account(AppState& state, std::string_view email);

// Throws AppError Auth when the e-mail is not registered or its tokens are gone (nothing changes).
AuthStatus switch_google_account(AppState& state, std::string_view email);
AuthStatus remove_google_account(AppState& state, std::string_view email);
AuthStatus sign_out(AppState& state);

// Every sign-in status, account and OAuth client command.
void register_auth_commands(CommandTable& table);

}  // namespace zephlane::auth
