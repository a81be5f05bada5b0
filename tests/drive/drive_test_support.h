// A DriveClient against the fake Google over HTTPS (test CA): a real token store over a SQLite
// file in a temp folder (tokens in its fallback file, as when no Secret Service answers), a
// custom OAuth client so the forced refresh after a 401 really reaches the fake's token
// endpoint, a manual clock that records back-off sleeps, and a fixed jitter.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "auth/oauth_config.h"
#include "auth/token_store.h"
#include "drive/drive_client.h"
#include "fakes/fake_google.h"
#include "http/http_test_support.h"
#include "support/manual_clock.h"
#include "support/offline_pool.h"
#include "support/temp_dir.h"

namespace zephlane::drive::testing {

// The state of a desktop where no Secret Service answers: writes refuse, reads find nothing and
// removals reach nothing.
class UnreachableSecretStore final : public platform::SecretStore {
 public:
  platform::SecretWrite store(const std::string&, const std::string&, platform::Unlock,
                              std::stop_token) override {
    return platform::SecretWrite::Unreachable;
  }
  platform::SecretRead read(const std::string&, std::stop_token) override {
    return {.reach = platform::SecretReach::Unreachable};
  }
  platform::SecretRemoval remove(const std::string&, platform::Unlock, std::stop_token) override {
    return platform::SecretRemoval::Unreachable;
  }
  platform::SecretProbe probe(std::stop_token) override { return platform::SecretProbe::Absent; }
};

using zephlane::testing::offline_pool;

inline constexpr std::uint64_t kFixedJitter = 257;  // 257 % 250: every wait is 7 ms over its base

class DriveFixture {
 public:
  explicit DriveFixture(http::ClientSettings meta_settings = {}) {
    const auto roots = http::testing::test_ca_roots();
    pool.h2 = {http::HttpClient::build(http::h2_client_settings(roots))};
    pool.h3 = pool.h2;
    http::ClientSettings meta = http::meta_client_settings(roots);
    if (meta_settings.total_timeout) meta.total_timeout = meta_settings.total_timeout;
    pool.meta = http::HttpClient::build(meta);
    pool.next = std::make_shared<std::atomic<std::uint64_t>>(0);
    pool.http3_usable = std::make_shared<std::atomic<bool>>(true);

    endpoints = {fake.auth_url(), fake.token_url(), fake.drive_api_url(), fake.upload_api_url()};
    db = Database::open(dir.path() / "zephlane.sqlite3");
    auth::store_oauth_config(*db, {"test-client.apps.example", "test-secret"});
    store = std::make_shared<auth::TokenStore>(db, dir.path(), pool.primary_client(),
                                               std::make_shared<UnreachableSecretStore>(), clock,
                                               fake.token_url());
    client = std::make_unique<DriveClient>(pool, store, endpoints,
                                           DriveClientOptions{clock, [] { return kFixedJitter; }});
  }

  std::int64_t now_unix() const { return clock->wall_ms() / 1000; }

  // Stores tokens as a finished sign-in would; the fake accepts only good-token (and what /token issues).
  void sign_in(const std::string& access = "good-token", std::int64_t lifetime = 3600) {
    fake.accept_token("good-token");
    const auth::StoredTokens tokens{access, "refresh-1", now_unix() + lifetime, "Bearer"};
    store->write_tokens_entry(auth::kLegacyTokensAccount, store->fallback_path(), tokens);
    store->set_cached_tokens(tokens, std::nullopt);
  }

  std::vector<fakes::LoggedRequest> requests_to(const std::string& path) const {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : fake.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  std::size_t refreshes() const { return requests_to("/token").size(); }

  std::vector<std::chrono::milliseconds> sleeps_ms() const {
    std::vector<std::chrono::milliseconds> out;
    for (auto d : clock->sleeps()) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    return out;
  }

  // A plain JSON GET through the request loop on the metadata client.
  Json get_json(const std::string& url, std::stop_token stop = {}) {
    return send_with_retry(
        *client, *pool.meta, [&] { return http::Request{.url = url}; },
        [](const http::Response& r) { return json::parse_strict(r.body); }, stop);
  }
  Json get_about_json() { return get_json(fake.drive_api_url() + "/about"); }

  fakes::FakeGoogle fake;
  zephlane::testing::TempDir dir;
  std::shared_ptr<zephlane::testing::ManualClock> clock = std::make_shared<zephlane::testing::ManualClock>();
  http::HttpClientPool pool;
  GoogleEndpoints endpoints;
  std::shared_ptr<Database> db;
  std::shared_ptr<auth::TokenStore> store;
  std::unique_ptr<DriveClient> client;
};

// A Google error body as the Drive API sends it.
inline std::string google_error_body(int code, const std::string& message, const std::string& reason) {
  return nlohmann::json{{"error",
                         {{"code", code},
                          {"message", message},
                          {"errors", {{{"message", message}, {"domain", "global"}, {"reason", reason}}}}}}}
      .dump();
}

}  // namespace zephlane::drive::testing
