// OAuth client commands: the window's way to manage the custom OAuth client. `save_oauth_config`
// stores an id and secret the user typed, `import_oauth_json` stores the pair from the client
// file Google's cloud console offers for download, and `reset_oauth_config` deletes the custom
// client so the built-in one applies again. None signs the user out: stored tokens stay, and
// whether Google accepts their refresh token with the new client shows at the next refresh.
//
//   AuthStatus status = import_oauth_json(state, file_text);  // throws AppError InvalidInput
#pragma once

#include <optional>
#include <string_view>

#include "app/app_state.h"
#include "auth/auth_status.h"
#include "auth/oauth_config.h"

namespace zephlane {
class CommandTable;
}

namespace zephlane::auth {

inline constexpr const char* kBadClientFile =
    "File JSON không đúng định dạng Google Cloud OAuth Desktop Credentials.";

// The pair of a client file: `installed`, else `web` ({client_id, client_secret} each, both
// required); a file that is not such a wrapper is read as our own {clientId, clientSecret}
// record. None when neither reads. The values are returned as found (not yet trimmed).
std::optional<OAuthConfig> oauth_client_from_file(std::string_view json_content);

// Save and import answer a status built without asking Google (user and quota null).
// Throws AppError InvalidInput for a blank value or an unreadable file, or the store's error;
// a failure leaves the stored client as it was.
AuthStatus save_oauth_config(AppState& state, const OAuthConfig& client);
AuthStatus import_oauth_json(AppState& state, std::string_view json_content);
// Deletes the custom client, then answers the full status.
AuthStatus reset_oauth_config(AppState& state);

void register_oauth_client_commands(CommandTable& table);

}  // namespace zephlane::auth
