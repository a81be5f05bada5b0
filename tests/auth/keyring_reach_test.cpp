// Signing out where the keyring cannot answer, and where it is locked. Each suite has CTest entries
// of its own:
// - UnreachableKeyringTest (platform.secret_service_unreachable): a private bus that lists a Secret
//   Service it cannot start, whose program fails at once or never takes its name until the bus
//   gives up on it;
// - HungKeyringTest (platform.secret_service): the test keyring, stopped for a while as a hung
//   one is;
// - PromptedKeyringTest (platform.secret_service_unlock, platform.secret_service_decline): the test
//   keyring, locked, with a stand-in for the desktop's prompter that unlocks it when asked, or
//   declines.
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "auth/account_changes.h"
#include "auth/accounts_flow_support.h"
#include "auth/auth_test_support.h"
#include "support/private_bus.h"

namespace zephlane::auth {
namespace {

namespace fs = std::filesystem;
using testing::AccountsWorld;
using testing::emails_of;
using testing::keyring_items;
using testing::lock_keyring;

constexpr const char* kLockedText =
    "Lỗi lưu trữ bảo mật Keyring: Kho bảo mật đang khóa nên chưa xóa được thông tin đăng nhập; hãy mở "
    "khóa rồi thử lại.";

// What a restart finds: nobody signed in, no account listed.
void expect_signed_out_after_a_restart(AccountsWorld& world, std::unique_ptr<testing::RunningCore>& core) {
  core.reset();
  core = world.start();
  const Json status = core->call("get_auth_status");
  EXPECT_EQ(status["authenticated"], false);
  EXPECT_TRUE(status["accounts"].empty());
}

enum class KeyringStart { Fails, NeverAnswers };

class UnreachableKeyringTest : public ::testing::TestWithParam<KeyringStart> {
 protected:
  void SetUp() override {
    const char* services = std::getenv("ZEPHLANE_TEST_BUS_SERVICES");
    if (!services || !std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) {
      GTEST_SKIP() << "needs a private session bus: run by its own CTest entry";
    }
    const fs::path program = programs.path() / "secrets.sh";
    if (GetParam() == KeyringStart::Fails) {
      zephlane::testing::write_file(program, "#!/bin/sh\nexit 1\n");
    } else {
      // Never takes the name; gone once the test ends.
      zephlane::testing::write_file(program, "#!/bin/sh\nexec >/dev/null 2>&1 </dev/null\nwhile [ ! -e '" +
                                                 released().string() + "' ]; do sleep 0.1; done\n");
    }
    fs::permissions(program, fs::perms::owner_all);
    secrets.emplace(services, "org.freedesktop.secrets", program);
  }
  void TearDown() override { zephlane::testing::write_file(released(), ""); }

  fs::path released() const { return programs.path() / "released"; }

  zephlane::testing::TempDir programs;
  std::optional<zephlane::testing::BusService> secrets;
};

// The tokens go to the accounts' own files, as no keyring takes them; removing an account and
// signing out delete those files and succeed, and a restart finds nobody signed in.
TEST_P(UnreachableKeyringTest, RemovalAndSignOutSucceedAndHoldAfterARestart) {
  AccountsWorld world;
  auto core = world.start_configured();
  world.sign_in(*core, "a@example.com", "An");
  world.sign_in(*core, "b@example.com", "Bình");
  EXPECT_TRUE(fs::exists(world.account_file("a@example.com")));
  EXPECT_TRUE(fs::exists(world.account_file("b@example.com")));

  const Json removed = core->call("remove_google_account", {{"email", "a@example.com"}});
  EXPECT_EQ(removed["userEmail"], "b@example.com");
  EXPECT_EQ(emails_of(removed), std::vector<std::string>{"b@example.com"});
  EXPECT_FALSE(fs::exists(world.account_file("a@example.com")));

  const Json signed_out = core->call("sign_out");
  EXPECT_EQ(signed_out["authenticated"], false);
  EXPECT_TRUE(signed_out["accounts"].empty());
  EXPECT_FALSE(fs::exists(world.account_file("b@example.com")));
  expect_signed_out_after_a_restart(world, core);
}

INSTANTIATE_TEST_SUITE_P(Start, UnreachableKeyringTest,
                         ::testing::Values(KeyringStart::Fails, KeyringStart::NeverAnswers),
                         [](const auto& info) {
                           return info.param == KeyringStart::Fails ? "Fails" : "NeverAnswers";
                         });

// The process that owns the Secret Service's name on the session bus.
pid_t keyring_pid() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 0;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// The keyring stopped while this lives: it owns its name and answers nothing, as a hung one.
class StoppedKeyring {
 public:
  StoppedKeyring() : pid_(keyring_pid()) {
    EXPECT_GT(pid_, 0) << "no keyring on the bus";
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~StoppedKeyring() { resume(); }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

class HungKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::test_keyring_available()) GTEST_SKIP() << "runs only with the test keyring";
  }
};

// The tokens were kept in the keyring, which hangs at the sign-out: the sign-out ends once the bus
// gives up on it. The items it could not delete (the account's, and a sign-in never tied to an
// account, signed out after it) never sign anyone in again once the keyring answers, and the next
// start removes them.
TEST_F(HungKeyringTest, ASignOutItCouldNotReachHoldsAndTheItemsGoAtTheNextStart) {
  AccountsWorld world;
  auto core = world.start_configured();
  world.sign_in(*core, "h@example.com", "Hà");
  TokenStore& store = *core->state->token_store;
  store.write_tokens_entry(kLegacyTokensAccount, store.fallback_path(), testing::tokens("unfiled-access"));
  const std::string item = token_account_name("h@example.com");
  ASSERT_EQ(keyring_items(item), 1u);
  ASSERT_EQ(keyring_items(kLegacyTokensAccount), 1u);
  {
    StoppedKeyring hung;
    for (const char* whose : {"the account", "the sign-in never tied to an account"}) {
      SCOPED_TRACE(whose);
      const CommandReply reply = core->reply("sign_out", Json::object(), std::chrono::seconds(90));
      ASSERT_TRUE(reply.ok) << reply.value.dump();
      EXPECT_EQ(reply.value["authenticated"], false);
    }
  }
  EXPECT_EQ(keyring_items(item), 1u) << "the item was deleted after all";
  EXPECT_EQ(keyring_items(kLegacyTokensAccount), 1u) << "the item was deleted after all";
  EXPECT_EQ(core->call("get_auth_status")["authenticated"], false);
  EXPECT_EQ(
      core->reply("switch_google_account", {{"email", "h@example.com"}}).value,
      "Lỗi xác thực Google OAuth: Không tìm thấy tài khoản h@example.com trong danh sách đã đăng nhập.");

  expect_signed_out_after_a_restart(world, core);
  EXPECT_EQ(keyring_items(item), 0u) << "the start left the item behind";
  EXPECT_EQ(keyring_items(kLegacyTokensAccount), 0u) << "the start left the item behind";
}

// Runs only in its own entries, whose stand-in prompter answers as ZEPHLANE_TEST_PROMPTER_ANSWER says.
// The sign-out of a sign-in never tied to an account deletes the legacy item without reading it
// first, so the removal's own prompt is the only one.
class PromptedKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* answer = std::getenv("ZEPHLANE_TEST_PROMPTER_ANSWER");
    if (!answer || answer != expected_answer()) GTEST_SKIP() << "runs only with a prompter that answers so";
    ASSERT_TRUE(testing::test_keyring_available()) << "the test keyring does not answer";
    unfiled.keep_tokens(testing::tokens("unfiled-access"));
    ASSERT_EQ(keyring_items(kLegacyTokensAccount), 1u);
    lock_keyring();
  }
  virtual std::string expected_answer() const = 0;

  testing::StoreHarness unfiled{/*keyring=*/true};
};

class UnlockingPromptTest : public PromptedKeyringTest {
  std::string expected_answer() const override { return "unlock"; }
};
class DecliningPromptTest : public PromptedKeyringTest {
  std::string expected_answer() const override { return "decline"; }
};

// The sign-out asks the user to unlock the keyring, deletes the item once unlocked and succeeds.
TEST_F(UnlockingPromptTest, TheKeyringUnlockedWhenAskedLetsTheSignOutThrough) {
  EXPECT_NO_THROW(sign_out_active_account(*unfiled.store));
  EXPECT_EQ(keyring_items(kLegacyTokensAccount), 0u);
  EXPECT_EQ(unfiled.store->cached_tokens(), std::nullopt);
  EXPECT_EQ(unfiled.restarted()->load_stored_tokens(), std::nullopt);
}

// The user declines: the item stays locked, so the sign-out fails with the locked-keyring text
// and the sign-in stays in use.
TEST_F(DecliningPromptTest, TheKeyringLeftLockedFailsTheSignOut) {
  try {
    sign_out_active_account(*unfiled.store);
    ADD_FAILURE() << "signed out";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), kLockedText);
  }
  EXPECT_EQ(keyring_items(kLegacyTokensAccount), 1u);
  EXPECT_EQ(unfiled.store->cached_tokens(), testing::tokens("unfiled-access"));
}

}  // namespace
}  // namespace zephlane::auth
