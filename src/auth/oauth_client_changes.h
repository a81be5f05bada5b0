// Changes to the custom OAuth client, as the window makes them. `save_oauth_config`
// stores an id and secret the user typed, `import_oauth_json` stores the pair from the client
// file Google's cloud console offers for download, and `delete_custom_oauth_config` deletes the
// custom client so the built-in one applies again. None signs the user out: stored tokens stay, and
// whether Google accepts their refresh token with the new client shows at the next refresh.
//
//   AuthStatus status = import_oauth_json(store, file_text);  // throws AppError InvalidInput
#pragma once

#include <optional>
#include <string_view>

#include "auth/auth_status.h"
#include "auth/oauth_config.h"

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
AuthStatus save_oauth_config(TokenStore& store, const OAuthConfig& client);
AuthStatus import_oauth_json(TokenStore& store, std::string_view json_content);
// Deletes the custom client, so the built-in one applies again.
void delete_custom_oauth_config(Database& db);

}  // namespace zephlane::auth
