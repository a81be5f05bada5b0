// Where the app looks for new releases and the key their packages must be signed with: build
// settings, compiled into main() and handed to run(), never read from the environment.
//
//   UpdateSettings s{"https://updates.zephlane.app/updates/latest.json", kKey};
//   s.origin();  // "https://updates.zephlane.app", the page's connect-src
//   s.host();    // "updates.zephlane.app", named by the settings view
#pragma once

#include <string>

namespace zephlane::shell {

struct UpdateSettings {
  std::string endpoint;    // the release manifest's address
  std::string public_key;  // base64 of the whole minisign public-key file

  // Scheme, host and port of the endpoint; empty when it is not an absolute address.
  std::string origin() const;
  // The host alone (no port), as a person would read it.
  std::string host() const;
};

}  // namespace zephlane::shell
