// The HTTP client the updater fetches the manifest and the package with: no limit on the
// whole request (a package runs to tens of megabytes), but a stall ends it; redirects are
// followed to https addresses only; the extra trusted roots of the environment apply as for
// every other client.
//
//   Updater updater(config, build_update_client());  // throws HttpBuildError
#pragma once

#include <memory>

#include "http/http_client.h"

namespace zephlane {

std::shared_ptr<http::HttpClient> build_update_client();

}  // namespace zephlane
