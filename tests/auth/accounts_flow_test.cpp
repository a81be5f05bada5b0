// The accounts' whole life through the commands of a core built as the app builds it: two
// sign-ins through the browser, a switch, a restart over the same data folder, expired tokens
// refreshed with the refresh tokens stored before it, removal of the active account and sign-out.
// Runs once with tokens in the fallback files and once in the Secret Service (only under the test
// keyring; see with_keyring.sh).
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account_changes.h"
#include "auth/accounts_flow_support.h"
#include "auth/auth_test_support.h"
#include "auth/token_store.h"
#include "support/unprivileged.h"

namespace zephlane::auth {
namespace {

using testing::emails_of;
using testing::file_mode;
using testing::keyring_items;
using testing::lock_keyring;
using testing::RunningCore;
using testing::StandInBrowser;
using testing::test_keyring_available;

constexpr const char* kClientId = testing::kFlowClientId;

enum class Storage { Files, Keyring };

class AccountsFlowTest : public ::testing::TestWithParam<Storage> {
 protected:
  void SetUp() override {
    if (GetParam() == Storage::Keyring) {
      if (!test_keyring_available()) GTEST_SKIP() << "runs only with the test keyring";
    } else {
      env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    }
    // The app's own client pool trusts the fake's CA the way a user's would: through SSL_CERT_FILE.
    env.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
    fake.set_oauth_client_id(kClientId);
  }

  std::unique_ptr<RunningCore> start(
      drive::AboutLookupOptions about_lookup = zephlane::testing::kTestAboutLookup) {
    return std::make_unique<RunningCore>(data_dir(), fake, clock, browser, about_lookup,
                                         std::make_shared<NullEventSink>());
  }
  // A sign-in whose about request Google holds: its status gives up without the user, and the
  // request stays held until the test opens `gate`.
  Json sign_in_answered_late(RunningCore& core, const std::string& email,
                             const std::shared_ptr<fakes::Gate>& gate) {
    fake.push_sign_in({.about = testing::drive_about(email, "Late")});
    fake.push_fault("GET /drive/v3/about", {.gate = gate});
    const Json status = core.call("start_oauth_login");
    EXPECT_EQ(status["authenticated"], true);
    EXPECT_EQ(status["userEmail"], nullptr);
    EXPECT_TRUE(gate->wait_for_held(1));
    return status;
  }
  std::optional<StoredTokens> legacy_tokens(RunningCore& core) {
    TokenStore& store = *core.state->token_store;
    return store.read_tokens_entry(kLegacyTokensAccount, store.fallback_path());
  }
  std::filesystem::path data_dir() { return dir.path() / "data"; }

  // Where each account's tokens are: read back the way the app reads them, and checked to sit
  // only in the store this run uses.
  StoredTokens stored_tokens(RunningCore& core, const std::string& email) {
    TokenStore& store = *core.state->token_store;
    const auto file = fallback_token_path(store.fallback_path(), email);
    EXPECT_EQ(std::filesystem::exists(file), GetParam() == Storage::Files) << file;
    if (GetParam() == Storage::Files) {
      EXPECT_EQ(file_mode(file), 0600u);
    }
    auto tokens = store.read_tokens_entry(token_account_name(email), file);
    EXPECT_TRUE(tokens) << email;
    return tokens.value_or(StoredTokens{});
  }

  std::vector<std::string> refresh_tokens_sent() {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) {
      const auto at = r.body.find("refresh_token=");
      if (r.path == "/token" && at != std::string::npos) {
        out.push_back(r.body.substr(at + 14, r.body.find('&', at) - at - 14));
      }
    }
    return out;
  }

  zephlane::testing::ScopedEnv env;
  zephlane::testing::TempDir dir;
  fakes::FakeGoogle fake;
  std::shared_ptr<zephlane::testing::ManualClock> clock = std::make_shared<zephlane::testing::ManualClock>();
  std::shared_ptr<StandInBrowser> browser = std::make_shared<StandInBrowser>();
};

TEST_P(AccountsFlowTest, SignInSwitchRestartRefreshRemoveAndSignOut) {
  auto core = start();
  core->call("save_oauth_config", {{"clientId", kClientId}, {"clientSecret", "flow-secret"}});
  fake.push_sign_in({.about = testing::drive_about("a@example.com", "Alice")});
  fake.push_sign_in({.about = testing::drive_about("b@example.com", "Bob")});
  EXPECT_EQ(core->call("start_oauth_login")["userEmail"], "a@example.com");
  EXPECT_EQ(core->call("start_oauth_login")["userEmail"], "b@example.com");
  const Json switched = core->call("switch_google_account", {{"email", "a@example.com"}});
  EXPECT_EQ(switched["userEmail"], "a@example.com");
  EXPECT_EQ(emails_of(switched), (std::vector<std::string>{"a@example.com", "b@example.com"}));
  const StoredTokens a = stored_tokens(*core, "a@example.com");
  const StoredTokens b = stored_tokens(*core, "b@example.com");
  EXPECT_EQ(a.refresh_token, "fake-refresh-for-" + a.access_token);
  EXPECT_EQ(b.refresh_token, "fake-refresh-for-" + b.access_token);

  core.reset();
  core = start();
  const Json restarted = core->call("get_auth_status");
  EXPECT_EQ(restarted["authenticated"], true);
  EXPECT_EQ(restarted["userEmail"], "a@example.com");
  EXPECT_EQ(emails_of(restarted), (std::vector<std::string>{"a@example.com", "b@example.com"}));

  // Past expiry: eight Drive requests at once share one refresh, made with the refresh token
  // stored before the restart, and the fresh token still belongs to the same user.
  clock->advance(std::chrono::hours(2));
  fake.clear_requests();
  std::vector<std::future<std::string>> abouts;
  for (int i = 0; i < 8; ++i) {
    abouts.push_back(std::async(std::launch::async,
                                [&] { return drive::get_about(*core->state->drive).email.value_or(""); }));
  }
  for (auto& about : abouts) EXPECT_EQ(about.get(), "a@example.com");
  EXPECT_EQ(refresh_tokens_sent(), (std::vector<std::string>{a.refresh_token.value_or("")}));

  fake.clear_requests();
  EXPECT_EQ(core->call("switch_google_account", {{"email", "b@example.com"}})["userEmail"], "b@example.com");
  EXPECT_EQ(refresh_tokens_sent(), (std::vector<std::string>{b.refresh_token.value_or("")}));

  const Json removed = core->call("remove_google_account", {{"email", "b@example.com"}});
  EXPECT_EQ(removed["userEmail"], "a@example.com");
  EXPECT_EQ(emails_of(removed), (std::vector<std::string>{"a@example.com"}));
  EXPECT_FALSE(core->state->token_store->read_tokens_entry(
      token_account_name("b@example.com"),
      fallback_token_path(core->state->token_store->fallback_path(), "b@example.com")));

  const Json signed_out = core->call("sign_out");
  EXPECT_EQ(signed_out["authenticated"], false);
  EXPECT_EQ(signed_out["configured"], true);
  EXPECT_TRUE(signed_out["accounts"].empty());

  core.reset();
  core = start();
  const Json after = core->call("get_auth_status");
  EXPECT_EQ(after["authenticated"], false);
  EXPECT_TRUE(after["accounts"].empty());
}

// A status that gives up on Google at once; the held request is never cut short nor tried again.
constexpr drive::AboutLookupOptions kGivesUpAtOnce{.status_wait = std::chrono::milliseconds(300),
                                                   .run_limit = std::chrono::hours(1),
                                                   .retry_pause = std::chrono::hours(1)};

// Google names the account only after the sign-in's status gave up; once the page shows it, a
// sign-out leaves nothing behind that signs it in again, now or after a restart.
TEST_P(AccountsFlowTest, ALateAnsweredSignInSignsOutForGood) {
  auto core = start(kGivesUpAtOnce);
  core->call("save_oauth_config", {{"clientId", kClientId}, {"clientSecret", "flow-secret"}});
  auto gate = std::make_shared<fakes::Gate>();
  sign_in_answered_late(*core, "c@example.com", gate);
  gate->open();
  Json status;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until && status["userEmail"] != "c@example.com";) {
    status = core->call("get_auth_status");
  }
  ASSERT_EQ(status["userEmail"], "c@example.com");
  EXPECT_EQ(emails_of(status), (std::vector<std::string>{"c@example.com"}));
  EXPECT_FALSE(legacy_tokens(*core)) << "the tokens stayed in the legacy entry after filing";

  const Json signed_out = core->call("sign_out");
  EXPECT_EQ(signed_out["authenticated"], false);
  EXPECT_EQ(signed_out["userEmail"], nullptr);
  EXPECT_TRUE(signed_out["accounts"].empty());
  EXPECT_EQ(core->call("get_auth_status")["authenticated"], false);
  core.reset();
  core = start();
  EXPECT_EQ(core->call("get_auth_status")["authenticated"], false);
}

// The app quits while Google still holds the about answer of a sign-in made beside another
// account: the next start finds the new sign-in and files it under the account Google names.
TEST_P(AccountsFlowTest, ASignInAnsweredAfterQuittingIsFoundAtTheNextStart) {
  auto core = start();
  core->call("save_oauth_config", {{"clientId", kClientId}, {"clientSecret", "flow-secret"}});
  fake.push_sign_in({.about = testing::drive_about("a@example.com", "Alice")});
  EXPECT_EQ(core->call("start_oauth_login")["userEmail"], "a@example.com");
  const StoredTokens a = stored_tokens(*core, "a@example.com");

  core.reset();
  core = start(kGivesUpAtOnce);
  auto gate = std::make_shared<fakes::Gate>();
  EXPECT_EQ(emails_of(sign_in_answered_late(*core, "d@example.com", gate)),
            (std::vector<std::string>{"a@example.com"}));
  core.reset();

  core = start();
  const Json status = core->call("get_auth_status");
  gate->open();
  EXPECT_EQ(status["userEmail"], "d@example.com");
  EXPECT_EQ(emails_of(status), (std::vector<std::string>{"a@example.com", "d@example.com"}));
  const StoredTokens d = stored_tokens(*core, "d@example.com");
  EXPECT_EQ(d.refresh_token, "fake-refresh-for-" + d.access_token);
  EXPECT_EQ(stored_tokens(*core, "a@example.com"), a);
  EXPECT_FALSE(legacy_tokens(*core));
}

// Neither the Secret Service (none answers) nor the account's own file (a folder stands at its
// path, which no write replaces, not even root's) takes a new sign-in when Google names its
// account: it stays in the legacy entry, and the next start signs the same account in.
TEST_P(AccountsFlowTest, ASignInThatCannotBeFiledIsFoundAtTheNextStart) {
  if (GetParam() == Storage::Keyring) GTEST_SKIP() << "the keyring takes every write";
  auto core = start();
  core->call("save_oauth_config", {{"clientId", kClientId}, {"clientSecret", "flow-secret"}});
  const TokenStore& store = *core->state->token_store;
  std::filesystem::create_directories(fallback_token_path(store.fallback_path(), "e@example.com") /
                                      "in-the-way");
  fake.push_sign_in({.about = testing::drive_about("e@example.com", "Eve")});
  EXPECT_EQ(core->call("start_oauth_login")["userEmail"], "e@example.com");
  const auto kept = legacy_tokens(*core);
  ASSERT_TRUE(kept) << "the sign-in lives only in memory";

  core.reset();
  core = start();
  const Json status = core->call("get_auth_status");
  EXPECT_EQ(status["authenticated"], true);
  EXPECT_EQ(status["userEmail"], "e@example.com");
  EXPECT_EQ(legacy_tokens(*core), kept);
}

INSTANTIATE_TEST_SUITE_P(Storage, AccountsFlowTest, ::testing::Values(Storage::Files, Storage::Keyring),
                         [](const auto& info) { return info.param == Storage::Files ? "Files" : "Keyring"; });

// A data folder the user cannot write: the sign-out cannot delete the account's token file, so it
// fails with the reason and changes nothing; the status and the next start still find the account.
// Its own entry runs it as an unprivileged user (root writes anywhere).
class AccountsPermissionTest : public AccountsFlowTest {};

TEST_P(AccountsPermissionTest, ATokenFileThatCannotBeDeletedFailsTheSignOut) {
  ZEPHLANE_SKIP_AS_ROOT();
  auto core = start();
  core->call("save_oauth_config", {{"clientId", kClientId}, {"clientSecret", "flow-secret"}});
  fake.push_sign_in({.about = testing::drive_about("a@example.com", "Alice")});
  EXPECT_EQ(core->call("start_oauth_login")["userEmail"], "a@example.com");

  std::filesystem::permissions(data_dir(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const CommandReply reply = zephlane::testing::call_command(*core->dispatcher, "sign_out", Json::object());
  std::filesystem::permissions(data_dir(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Lỗi đọc/ghi tệp: Permission denied (os error 13)");

  EXPECT_EQ(core->call("get_auth_status")["userEmail"], "a@example.com");
  core.reset();
  core = start();
  const Json restarted = core->call("get_auth_status");
  EXPECT_EQ(restarted["userEmail"], "a@example.com");
  EXPECT_EQ(emails_of(restarted), (std::vector<std::string>{"a@example.com"}));
}

INSTANTIATE_TEST_SUITE_P(Storage, AccountsPermissionTest, ::testing::Values(Storage::Files),
                         [](const auto&) { return "Files"; });

// A keyring locked after the sign-ins: no deletion can happen there, so the sign-out and the
// removal fail with the keyring's reason and change nothing; the status goes on naming the
// account, and the entries stay for the next start. Its own entry runs it with a keyring of its
// own, which it leaves locked.
class LockedKeyringTest : public AccountsFlowTest {};

TEST_P(LockedKeyringTest, ADeletionTheKeyringRefusesFailsAndChangesNothing) {
  auto core = start();
  core->call("save_oauth_config", {{"clientId", kClientId}, {"clientSecret", "flow-secret"}});
  fake.push_sign_in({.about = testing::drive_about("a@example.com", "Alice")});
  fake.push_sign_in({.about = testing::drive_about("b@example.com", "Bob")});
  EXPECT_EQ(core->call("start_oauth_login")["userEmail"], "a@example.com");
  EXPECT_EQ(core->call("start_oauth_login")["userEmail"], "b@example.com");
  // Another data folder whose sign-in was never tied to an account: the legacy entry.
  testing::StoreHarness unfiled(/*keyring=*/true);
  unfiled.keep_tokens(testing::tokens("unfiled-access"));
  lock_keyring();

  const std::string refused =
      "Lỗi lưu trữ bảo mật Keyring: Kho bảo mật đang khóa nên chưa xóa được thông tin đăng nhập; hãy mở "
      "khóa rồi thử lại.";
  for (const auto& [name, args] : {std::pair<std::string, Json>{"sign_out", Json::object()},
                                   {"remove_google_account", {{"email", "a@example.com"}}}}) {
    SCOPED_TRACE(name);
    const CommandReply reply = zephlane::testing::call_command(*core->dispatcher, name, args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, refused);
  }
  const Json status = core->call("get_auth_status");
  EXPECT_EQ(status["userEmail"], "b@example.com");
  EXPECT_EQ(emails_of(status), (std::vector<std::string>{"a@example.com", "b@example.com"}));
  EXPECT_EQ(keyring_items(token_account_name("a@example.com")), 1u);
  EXPECT_EQ(keyring_items(token_account_name("b@example.com")), 1u);

  try {
    sign_out_active_account(*unfiled.store);
    ADD_FAILURE() << "signed out";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), refused);
  }
  EXPECT_EQ(unfiled.store->cached_tokens(), testing::tokens("unfiled-access"));
  EXPECT_EQ(keyring_items(kLegacyTokensAccount), 1u);
}

INSTANTIATE_TEST_SUITE_P(Storage, LockedKeyringTest, ::testing::Values(Storage::Keyring),
                         [](const auto&) { return "Keyring"; });

}  // namespace
}  // namespace zephlane::auth
