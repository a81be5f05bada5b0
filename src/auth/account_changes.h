// Account changes: after sign-in the window switches the active account among the registered
// ones, forgets one account (deleting its stored tokens), or signs the active one out (or the
// tokens of a sign-in never tied to an account). Each works on the accounts registry, the token
// entries and the token cache under the registry's update lock; the caller then drops what it
// cached for the previous account and answers a fresh status.
//
//   switch_account(store, "b@example.com");  // throws AppError
//
// E-mail arguments are trimmed of Unicode white space; stored e-mails match an argument when
// they are equal ignoring ASCII letter case.
#pragma once

#include <string_view>

#include "auth/token_store.h"

namespace zephlane::auth {

inline constexpr const char* kAccountNotFoundPrefix = "Không tìm thấy tài khoản ";
inline constexpr const char* kAccountNotFoundSuffix = " trong danh sách đã đăng nhập.";
inline constexpr const char* kSessionExpiredPrefix = "Phiên đăng nhập của ";
inline constexpr const char* kSessionExpiredSuffix = " đã hết hạn. Vui lòng đăng nhập lại.";

// Deletes the account's token entry (and the legacy entry when it holds the same sign-in; a legacy
// item that could not be read is noted as left behind, as it may hold it), drops
// it from the registry and, when it was the active one, makes the first remaining account active
// with its tokens in the cache. Throws AppError: the registry's read error before anything
// changed, a deletion's error (Keyring, Io) before the registry and the cache change, or the
// registry's save error after the deletions.
void remove_account(TokenStore& store, std::string_view email);

// Makes the account active with its tokens in use; false when they already were (nothing changes,
// the session goes on). Throws AppError Auth when the e-mail is not registered or its tokens are
// gone (nothing changes).
bool switch_account(TokenStore& store, std::string_view email);

// Forgets the active account, or with none the legacy tokens. Throws AppError when the registry
// cannot be read (nothing changes), a deletion fails (as remove_account) or the registry cannot be
// saved.
void sign_out_active_account(TokenStore& store);

}  // namespace zephlane::auth
