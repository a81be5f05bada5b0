#include "update/update_client.h"

#include "http/client_pool.h"

namespace zephlane {

std::shared_ptr<http::HttpClient> build_update_client() {
  http::ClientSettings settings;
  settings.connect_timeout = std::chrono::seconds(15);
  settings.stall_timeout = std::chrono::seconds(30);
  settings.max_idle_connections_per_host = 1;
  // A manifest or package in the clear could be withheld or swapped for an older signed one.
  settings.https_redirects_only = true;
  settings.user_agent = std::string(http::kProductToken) + " (Linux; Desktop; Updater)";
  settings.extra_roots_pem = http::extra_roots_from_env();
  return http::HttpClient::build(std::move(settings));
}

}  // namespace zephlane
