// The built-in OAuth client comes from the build settings, never from the source tree.
#include "auth/oauth_config.h"

#ifndef ZEPHLANE_OAUTH_CLIENT_ID
#define ZEPHLANE_OAUTH_CLIENT_ID ""
#endif
#ifndef ZEPHLANE_OAUTH_CLIENT_SECRET
#define ZEPHLANE_OAUTH_CLIENT_SECRET ""
#endif

namespace zephlane::auth {

std::optional<OAuthConfig> builtin_oauth_client() {
  return oauth_client_from(ZEPHLANE_OAUTH_CLIENT_ID, ZEPHLANE_OAUTH_CLIENT_SECRET);
}

}  // namespace zephlane::auth
