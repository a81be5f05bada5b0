// The accounts and sign-in commands of the page: `get_auth_status`, `start_oauth_login`,
// `switch_google_account`, `remove_google_account`, `sign_out`, and the OAuth client's
// `save_oauth_config`, `import_oauth_json` and `reset_oauth_config`. Every one answers the
// sign-in status; those that change the signed-in account first empty the Drive folder-listing
// cache, so no listing of the previous account survives.
//
//   CommandTable table; register_account_commands(table);
//   AuthStatus status = start_oauth_login(state, {.wait = 10s});  // tests: a shorter wait
#pragma once

#include <string_view>

#include "app/app_state.h"
#include "auth/auth_status.h"
#include "auth/sign_in.h"

namespace zephlane {

class CommandTable;

// The status, asking Drive's about request who is signed in.
auth::AuthStatus account_status(AppState& state);

auth::AuthStatus start_oauth_login(AppState& state, const auth::SignInOptions& options = {});
auth::AuthStatus switch_google_account(AppState& state, std::string_view email);
auth::AuthStatus remove_google_account(AppState& state, std::string_view email);
auth::AuthStatus sign_out(AppState& state);
// Deletes the custom client, then answers the full status.
auth::AuthStatus reset_oauth_config(AppState& state);

void register_account_commands(CommandTable& table);

}  // namespace zephlane
