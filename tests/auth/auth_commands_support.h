// The sign-in commands' test bench: the real core with a token store and Drive client against
// the fake Google (tokens in fallback files), a custom OAuth client, and Google accounts whose
// tokens the fake's about request maps to their own user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "auth/accounts_registry.h"
#include "auth/oauth_config.h"
#include "auth/token_store.h"
#include "support/core_fixture.h"

namespace zephlane::auth::testing {

inline constexpr const char* kClientId = "1234567890-abcdefghijklmnop.apps.example.com";
inline constexpr const char* kClientPreview = "1234567890...mple.com";

inline Json drive_about(const std::string& email, const std::string& name, std::uint64_t usage = 1000,
                        std::uint64_t limit = 5000) {
  return Json{{"user", {{"displayName", name}, {"emailAddress", email}, {"photoLink", "https://p/" + name}}},
              {"storageQuota", {{"limit", std::to_string(limit)}, {"usage", std::to_string(usage)}}}};
}

struct SignInBench {
  explicit SignInBench(bool configured = true,
                       drive::AboutLookupOptions about_lookup = zephlane::testing::kTestAboutLookup)
      : core(zephlane::testing::WithFakeGoogle{.about_lookup = about_lookup}) {
    if (configured) store_oauth_config(*core.db, {kClientId, "client-secret-auth"});
  }

  TokenStore& store() { return *core.state->token_store; }
  fakes::FakeGoogle& fake() { return *core.fake; }

  StoredTokens tokens_for(const std::string& access) {
    return {access, "refresh-" + access, core.clock->wall_ms() / 1000 + 3600, "Bearer"};
  }
  std::filesystem::path account_file(const std::string& email) {
    return fallback_token_path(store().fallback_path(), email);
  }
  // An account whose tokens are stored under its own entry and whose about names `about_email`.
  void add_account_tokens(const std::string& email, const std::string& access,
                          const std::optional<std::string>& about_email = std::nullopt) {
    store().write_tokens_entry(token_account_name(email), account_file(email), tokens_for(access));
    fake().accept_token(access);
    fake().set_about_for_token(access, drive_about(about_email.value_or(email), "User " + access));
  }
  // Tokens of a sign-in not tied to any account.
  void add_legacy_tokens(const std::string& access, const std::string& about_email) {
    store().write_tokens_entry(kLegacyTokensAccount, store().fallback_path(), tokens_for(access));
    fake().accept_token(access);
    fake().set_about_for_token(access, drive_about(about_email, "User " + access));
  }
  void set_registry(const AccountsRegistry& registry) { save_accounts_registry(*core.db, registry); }
  AccountsRegistry registry() { return load_accounts_registry(*core.db); }
  std::optional<std::string> registry_row() { return kv_get(*core.db, kAccountsRegistryKey); }

  // A folder listing that every account change must drop.
  void fill_listing_cache() { core.state->drive->listing_cache().store("folder-1", {}); }
  bool listing_cached() { return core.state->drive->listing_cache().lookup("folder-1", "x").fresh; }

  std::optional<std::string> cached_access() {
    auto cached = store().cached_tokens();
    return cached ? std::optional(cached->access_token) : std::nullopt;
  }
  // A status's JSON text without its session, which must be the one in use.
  std::string status_text(Json status) {
    EXPECT_EQ(status.value("session", Json()), store().session());
    status.erase("session");
    return status.dump();
  }
  std::size_t about_requests() {
    std::size_t n = 0;
    for (const auto& r : fake().requests()) n += r.path == "/drive/v3/about";
    return n;
  }

  zephlane::testing::CoreFixture core;
};

}  // namespace zephlane::auth::testing
