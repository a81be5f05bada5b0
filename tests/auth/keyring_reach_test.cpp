// Signing in and out where the keyring cannot answer, answers late, waits on its own dialog or is
// locked, and the starts after. Each suite has CTest entries of its own:
// - UnreachableKeyringTest (platform.secret_service_unreachable): a private bus that lists a Secret
//   Service it cannot start, whose program fails at once or never takes its name until the bus
//   gives up on it;
// - CutOffKeyringTest (platform.secret_service_cut_off): the test keyring on a private bus whose
//   policy refuses the calls to it for a while;
// - UnansweredStartTest (platform.secret_service_unanswered_start): a private bus that gives a
//   keyring that never takes its name several seconds before it gives up;
// - SilentKeyringTest (platform.secret_service_silent): a private bus on which a stand-in owns the
//   Secret Service's name and answers none of its calls;
// - ConfirmingKeyringTest (platform.secret_service_stand_in): a stand-in Secret Service that asks
//   the user to confirm each deletion, and can stop answering for a while;
// - HungKeyringTest (platform.secret_service): the test keyring, stopped for a while as a hung
//   one is;
// - PromptedKeyringTest, LockedAtStartTest (platform.secret_service_unlock,
//   platform.secret_service_decline): the test keyring, locked, with a stand-in for the desktop's
//   prompter that unlocks it when asked, or declines, and counts the prompts it shows.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account_changes.h"
#include "auth/accounts_flow_support.h"
#include "auth/auth_test_support.h"
#include "support/bus_stand_in.h"
#include "support/private_bus.h"
#include "support/secret_service_stand_in.h"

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

// The services folder of the private bus the entry runs on; none elsewhere.
const char* private_bus_services() {
  return std::getenv("ZEPHLANE_TEST_PRIVATE_BUS") ? std::getenv("ZEPHLANE_TEST_BUS_SERVICES") : nullptr;
}

// A Secret Service's program the bus cannot start: it fails at once, or never takes the name and
// is gone once the file `released` exists or its folder is gone.
fs::path keyring_program(const fs::path& dir, KeyringStart start, const fs::path& released) {
  const fs::path program = dir / (start == KeyringStart::Fails ? "failing.sh" : "silent.sh");
  if (start == KeyringStart::Fails) {
    zephlane::testing::write_file(program, "#!/bin/sh\nexit 1\n");
  } else {
    // It also goes with its folder, which may be removed before it looks for `released` again.
    zephlane::testing::write_file(program, "#!/bin/sh\nexec >/dev/null 2>&1 </dev/null\nwhile [ ! -e '" +
                                               released.string() + "' ] && [ -d '" + dir.string() +
                                               "' ]; do sleep 0.1; done\n");
  }
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

class UnreachableKeyringTest : public ::testing::TestWithParam<KeyringStart> {
 protected:
  void SetUp() override {
    const char* services = private_bus_services();
    if (!services) GTEST_SKIP() << "needs a private session bus: run by its own CTest entry";
    secrets.emplace(services, "org.freedesktop.secrets",
                    keyring_program(programs.path(), GetParam(), released()));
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

// Waits up to 20 s for `done`; false when it never held.
template <typename Done>
bool eventually(Done&& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How many times the page was told to ask for the status again.
std::size_t status_changes(const AccountsWorld& world) {
  std::size_t count = 0;
  for (const auto& [event, payload] : world.events->events()) count += event == "auth:status_changed";
  return count;
}

struct HungSignOut {
  const char* whose;
  std::string item;
  // Leaves the core signed in with `item` in the keyring and no token file.
  void (*sign_in)(AccountsWorld& world, testing::RunningCore& core);
};

// The tokens are kept in the keyring, which hangs at the sign-out: the sign-out answers once the
// keyring has not answered within the bound of a keyring call, and notes the item. Its deletion
// goes on, and once the keyring answers it counts: the item goes, the note with it, and a restart
// finds nobody signed in. Each case is a sign-out's first keyring call.
TEST_F(HungKeyringTest, ASignOutItCouldNotWaitForHoldsAndItsDeletionCountsOnceTheKeyringAnswers) {
  const HungSignOut cases[] = {
      {"an account", token_account_name("h@example.com"),
       [](AccountsWorld& world, testing::RunningCore& core) { world.sign_in(core, "h@example.com", "Hà"); }},
      {"a sign-in never tied to an account", kLegacyTokensAccount,
       [](AccountsWorld&, testing::RunningCore& core) {
         TokenStore& store = *core.state->token_store;
         store.write_tokens_entry(kLegacyTokensAccount, store.fallback_path(),
                                  testing::tokens("unfiled-access"));
         store.set_cached_tokens(testing::tokens("unfiled-access"), std::nullopt);
       }},
  };
  for (const HungSignOut& c : cases) {
    SCOPED_TRACE(c.whose);
    AccountsWorld world;
    auto core = world.start_configured();
    c.sign_in(world, *core);
    ASSERT_EQ(keyring_items(c.item), 1u);
    ASSERT_EQ(world.items_left_behind().value_or("[]"), "[]");
    {
      StoppedKeyring hung;
      const auto started = std::chrono::steady_clock::now();
      const CommandReply reply = core->reply("sign_out", Json::object(), std::chrono::seconds(90));
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * platform::kSecretServiceBound)
          << "the sign-out waited for the keyring";
      ASSERT_TRUE(reply.ok) << reply.value.dump();
      EXPECT_EQ(reply.value["authenticated"], false);
      EXPECT_NE(world.items_left_behind().value_or("[]").find(c.item), std::string::npos);
    }
    EXPECT_TRUE(eventually([&] { return keyring_items(c.item) == 0; })) << "the deletion never landed";
    EXPECT_TRUE(eventually([&] { return world.items_left_behind() == "[]"; })) << "the item stays noted";
    EXPECT_EQ(core->call("get_auth_status")["authenticated"], false);
    expect_signed_out_after_a_restart(world, core);
  }
}

// The tokens live in the keyring, which hangs at the start: the first status counts it as not
// reached within the bound of a keyring call and shows nobody signed in. Once the keyring answers,
// its answer counts: the page is told to ask again and the status names the account, with nobody
// asking meanwhile; unless the tokens in use changed hands meanwhile, which then stand.
TEST_F(HungKeyringTest, ASignInTheKeyringHeldAtTheStartShowsOnceItAnswers) {
  struct Case {
    const char* meanwhile;
    const char* named;  // whom the status names once the keyring answered
    bool told;          // whether the page learns it from the keyring's answer
    void (*act)(AccountsWorld& world, testing::RunningCore& core);
  };
  const Case cases[] = {
      {"nothing", "r@example.com", true, [](AccountsWorld&, testing::RunningCore&) {}},
      {"another account signs in", "s@example.com", false,
       [](AccountsWorld& world, testing::RunningCore& core) { world.sign_in(core, "s@example.com", "Sơn"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    AccountsWorld world;
    auto core = world.start_configured();
    world.sign_in(*core, "r@example.com", "Rin");
    ASSERT_EQ(keyring_items(token_account_name("r@example.com")), 1u);
    ASSERT_FALSE(fs::exists(world.account_file("r@example.com")));
    core.reset();

    std::size_t told = 0;
    {
      StoppedKeyring hung;
      core = world.start();
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(core->call("get_auth_status")["authenticated"], false);
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * platform::kSecretServiceBound)
          << "the status waited for the keyring";
      c.act(world, *core);
      told = status_changes(world);
    }
    if (c.told) {
      EXPECT_TRUE(eventually([&] { return status_changes(world) > told; }))
          << "the keyring answered, but the page was never told";
    }
    // What the sign-in meanwhile could not write went to the keyring once it answered.
    EXPECT_TRUE(eventually([&] { return world.items_left_behind().value_or("[]") == "[]"; }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(world.account_file(c.named)); }));
    const Json status = core->call("get_auth_status");
    EXPECT_EQ(status["authenticated"], true);
    EXPECT_EQ(status["userEmail"], c.named);
    // Both accounts go, so the keyring keeps nothing of this test.
    for (int i = 0; i < 2 && core->call("sign_out")["authenticated"] == true; ++i) {
    }
  }
}

// Runs only in its own entry: the test keyring on a private bus whose policy a test may change.
class CutOffKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    policies = std::getenv("ZEPHLANE_TEST_BUS_POLICIES");
    if (!policies || !std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) {
      GTEST_SKIP() << "needs the test keyring on a private session bus: run by its own CTest entry";
    }
    ASSERT_TRUE(testing::test_keyring_available()) << "the test keyring does not answer";
  }
  // While it lives, the bus refuses every call to the keyring, which runs on.
  zephlane::testing::DeniedDestination cut_off() const { return {policies, "org.freedesktop.secrets"}; }

  const char* policies = nullptr;
};

// Earlier versions left a filed sign-in's grant in the legacy item too. The sign-out cannot reach
// the keyring (the bus refuses the calls), so it cannot tell what that item holds: it notes the
// item with the account's own, and once the keyring is back the account is signed out for good
// and the start removes both.
TEST_F(CutOffKeyringTest, ALegacyItemASignOutCouldNotReadNeverSignsTheAccountInAgain) {
  AccountsWorld world;
  auto core = world.start_configured();
  world.sign_in(*core, "l@example.com", "Lan");
  TokenStore& store = *core->state->token_store;
  const std::string item = token_account_name("l@example.com");
  const auto grant = store.read_tokens_entry(item, world.account_file("l@example.com"));
  ASSERT_TRUE(grant);
  store.write_tokens_entry(kLegacyTokensAccount, store.fallback_path(), *grant);
  ASSERT_EQ(keyring_items(item), 1u);
  ASSERT_EQ(keyring_items(kLegacyTokensAccount), 1u);

  {
    const auto refused = cut_off();
    EXPECT_EQ(core->call("sign_out")["authenticated"], false);
  }

  expect_signed_out_after_a_restart(world, core);
  core->state->left_behind_removal.join();
  EXPECT_EQ(keyring_items(item), 0u) << "the start left the item behind";
  EXPECT_EQ(keyring_items(kLegacyTokensAccount), 0u) << "the start left the item behind";
  EXPECT_EQ(world.items_left_behind(), "[]");
  expect_signed_out_after_a_restart(world, core);
}

// Tokens written while the keyring cannot be reached go to the account's file, and the older record
// in its keyring item is never read before them. Once a call reaches the keyring again, the file
// goes into the item, and then the file goes.
TEST_F(CutOffKeyringTest, TokensWrittenWhileItWasCutOffGoToTheKeyringOnceItAnswers) {
  testing::StoreHarness h(/*keyring=*/true);
  h.store->catch_up_when_answering_again({});
  h.set_active("o@example.com");
  const std::string item = token_account_name("o@example.com");
  const auto file = fallback_token_path(h.store->fallback_path(), "o@example.com");
  const auto old_tokens = testing::tokens("old-access", "old-refresh");
  const auto new_tokens = testing::tokens("new-access", "new-refresh");
  h.store->write_tokens_entry(item, file, old_tokens);
  ASSERT_EQ(keyring_items(item), 1u);

  {
    const auto refused = cut_off();
    h.store->write_tokens_entry(item, file, new_tokens);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(h.restarted()->load_stored_tokens(), new_tokens);

  // Any call that gets through, here a read of another entry.
  h.store->read_tokens_entry(token_account_name("p@example.com"), h.dir.path() / "none.json");
  EXPECT_TRUE(eventually([&] { return !fs::exists(file); }))
      << "the tokens stay in a plain file beside a working keyring";
  EXPECT_EQ(kv_get(*h.db, kItemsLeftBehindKey), "[]");
  EXPECT_EQ(h.secrets->read(item).secret, stored_tokens_to_json(new_tokens).dump());
  EXPECT_EQ(h.restarted()->load_stored_tokens(), new_tokens);
  h.store->delete_tokens_entry(item, file);
}

// A sign-in not yet filed under its account lives only in the legacy item. Removing another account
// while the keyring is cut off notes that item, as it may hold the removed account's grant: the
// sign-in goes to the legacy file first, so a restart still finds it, after the item is settled too.
TEST_F(CutOffKeyringTest, NotingTheItemOfTheTokensInUseKeepsTheSignIn) {
  testing::StoreHarness h(/*keyring=*/true);
  const auto in_use = testing::tokens("unfiled-access", "unfiled-refresh");
  h.keep_tokens(in_use);
  ASSERT_EQ(keyring_items(kLegacyTokensAccount), 1u);
  ASSERT_FALSE(fs::exists(h.store->fallback_path()));
  save_accounts_registry(*h.db,
                         AccountsRegistry{.accounts = {{"b@example.com", std::nullopt, std::nullopt}}});

  {
    const auto refused = cut_off();
    remove_account(*h.store, "b@example.com");
  }

  ASSERT_NE(kv_get(*h.db, kItemsLeftBehindKey), "[]");
  EXPECT_EQ(h.restarted()->load_stored_tokens(), in_use);
  // Settled, the item holds them again and the file goes.
  h.restarted()->settle_items_left_behind({});
  EXPECT_EQ(h.secrets->read(kLegacyTokensAccount).secret, stored_tokens_to_json(in_use).dump());
  EXPECT_FALSE(fs::exists(h.store->fallback_path()));
  EXPECT_EQ(h.restarted()->load_stored_tokens(), in_use);
  h.store->delete_tokens_entry(kLegacyTokensAccount, h.store->fallback_path());
}

// The bus gives a keyring that never takes its name several seconds before it gives up. Whatever
// the start finds, it answers its first status without waiting for the bus, and quits as soon
// without waiting for it either.
class UnansweredStartTest : public UnreachableKeyringTest {};

struct UnansweredStart {
  const char* before;
  bool signed_in;  // what the first status finds
  // Leaves the data folder as the start finds it.
  void (*prepare)(AccountsWorld& world, std::unique_ptr<testing::RunningCore>& core);
};

TEST_P(UnansweredStartTest, TheFirstStatusComesWithoutWaitingForTheBus) {
  const char* limit_ms = std::getenv("ZEPHLANE_TEST_BUS_START_TIMEOUT_MS");
  ASSERT_TRUE(limit_ms) << "the entry names its bus's start limit";
  // A generous bound: the point is that nothing waits for the bus, not how fast a start is.
  const auto bound = std::chrono::milliseconds(std::stoi(limit_ms)) / 2;
  const UnansweredStart cases[] = {
      {"a sign-out that could not reach the keyring noted its items", false,
       [](AccountsWorld& world, std::unique_ptr<testing::RunningCore>& core) {
         world.sign_in(*core, "u@example.com", "Uyên");
         EXPECT_EQ(core->call("sign_out")["authenticated"], false);
         ASSERT_NE(world.items_left_behind().value_or("[]"), "[]");
       }},
      {"nobody signed in", false, [](AccountsWorld&, std::unique_ptr<testing::RunningCore>&) {}},
      {"the tokens in the fallback file", true,
       [](AccountsWorld& world, std::unique_ptr<testing::RunningCore>&) {
         zephlane::testing::write_file(world.data_dir() / kLegacyFallbackFileName,
                                       stored_tokens_to_json(testing::tokens("kept-access")).dump());
       }},
  };
  for (const UnansweredStart& c : cases) {
    SCOPED_TRACE(c.before);
    AccountsWorld world;
    auto core = world.start_configured();
    c.prepare(world, core);
    core.reset();

    const auto started = std::chrono::steady_clock::now();
    core = world.start();
    const Json status = core->call("get_auth_status");
    EXPECT_LT(std::chrono::steady_clock::now() - started, bound) << "the start waited for the keyring";
    EXPECT_EQ(status["authenticated"], c.signed_in);

    const auto quitting = std::chrono::steady_clock::now();
    core.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, bound) << "quitting waited for the keyring";
  }
}

INSTANTIATE_TEST_SUITE_P(Start, UnansweredStartTest, ::testing::Values(KeyringStart::NeverAnswers),
                         [](const auto&) { return "NeverAnswers"; });

// Runs only in its own entry: a private bus without a keyring, on which a stand-in owns the Secret
// Service's name and answers none of its calls, though its bus connection answers a Ping as a hung
// keyring's does.
class SilentKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) {
      GTEST_SKIP() << "needs a private session bus: run by its own CTest entry";
    }
  }
};

// The calls the app makes first; only the in-arguments matter, as no answer ever goes out.
constexpr const char* kSilentSecretService = R"(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="ReadAlias"><arg type="s" direction="in"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/></method>
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
  </interface>
</node>)";

// The tokens are in the account's file and its item is not noted (as where the keyring did not take
// the write). The status's read, and the sign-out's, each the first keyring call of its run, get no
// answer: each answers within the bound of a keyring call, and the app quits as soon; the sign-out
// holds after a restart.
TEST_F(SilentKeyringTest, TheStatusAndTheSignOutAnswerWithinTheBoundAndQuittingDoesNotWait) {
  struct Case {
    const char* command;
    bool signed_in;  // in its answer
  };
  for (const Case c : {Case{"get_auth_status", true}, Case{"sign_out", false}}) {
    SCOPED_TRACE(c.command);
    AccountsWorld world;
    {
      auto core = world.start_configured();
      world.sign_in(*core, "q@example.com", "Quân");
    }
    ASSERT_TRUE(fs::exists(world.account_file("q@example.com")));
    kv_set(*Database::open(world.data_dir() / kDatabaseFileName), kItemsLeftBehindKey, "[]");

    std::optional<zephlane::testing::BusStandIn> silent;
    silent.emplace("org.freedesktop.secrets", "/org/freedesktop/secrets", kSilentSecretService,
                   /*answers=*/false);
    ASSERT_TRUE(silent->owns_name());
    auto core = world.start();
    const std::size_t asked = silent->calls(0).size();
    const auto bound = 2 * platform::kSecretServiceBound;
    const auto started = std::chrono::steady_clock::now();
    const CommandReply reply = core->reply(c.command, Json::object(), std::chrono::seconds(90));
    EXPECT_LT(std::chrono::steady_clock::now() - started, bound) << "it waited for the keyring";
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["authenticated"], c.signed_in);
    EXPECT_GT(silent->calls(asked + 1).size(), asked) << "it never asked the keyring";

    const auto quitting = std::chrono::steady_clock::now();
    core.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, bound) << "quitting waited for the keyring";
    silent.reset();
    if (!c.signed_in) expect_signed_out_after_a_restart(world, core);
  }
}

class ConfirmingKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) {
      GTEST_SKIP() << "needs a private session bus: run by its own CTest entry";
    }
  }
};

// The keyring asks to confirm the sign-out's deletion and the user dismisses it: the item stays, so
// it is noted and the sign-out holds after a restart. The start's removal then meets the same
// confirmation: it dismisses it without showing it, and the item stays noted.
TEST_F(ConfirmingKeyringTest, ADismissedDeletionIsNotedAndTheStartShowsNoPrompt) {
  using Keyring = zephlane::testing::SecretServiceStandIn;
  Keyring keyring;
  ASSERT_TRUE(keyring.owns_name());
  const std::string item = token_account_name("c@example.com");
  const auto attributes = Keyring::account_attributes(item);

  AccountsWorld world;
  auto core = world.start_configured();
  world.sign_in(*core, "c@example.com", "Chi");
  ASSERT_TRUE(keyring.has_item(attributes));
  ASSERT_FALSE(fs::exists(world.account_file("c@example.com")));
  const std::size_t confirmed = keyring.prompts_shown().size();

  keyring.set_answer(Keyring::Answer::Dismiss);
  EXPECT_EQ(core->call("sign_out")["authenticated"], false);
  EXPECT_EQ(keyring.prompts_shown().size(), confirmed + 1) << "the sign-out's own confirmation";
  EXPECT_TRUE(keyring.has_item(attributes));
  EXPECT_NE(world.items_left_behind().value_or("").find(item), std::string::npos);

  core.reset();
  core = world.start();
  const Json status = core->call("get_auth_status");
  EXPECT_EQ(status["authenticated"], false);
  EXPECT_TRUE(status["accounts"].empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (keyring.prompts_dismissed().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(keyring.prompts_dismissed().size(), 1u) << "the start's removal met the confirmation";
  EXPECT_EQ(keyring.prompts_shown().size(), confirmed + 1) << "a prompt showed at the start";
  EXPECT_TRUE(keyring.has_item(attributes));
  EXPECT_NE(world.items_left_behind().value_or("").find(item), std::string::npos);
  core.reset();
}

// A keyring that answers its first question and then waits on a dialog nobody answers: saving the
// client, a sign-in, a sign-out and a start each answer within the bound of a keyring call, and the
// sign-out holds after a restart.
TEST_F(ConfirmingKeyringTest, AKeyringWaitingOnItsDialogHoldsNoCommand) {
  using Keyring = zephlane::testing::SecretServiceStandIn;
  Keyring keyring;
  ASSERT_TRUE(keyring.owns_name());
  keyring.hold_calls_after(1);
  AccountsWorld world;
  const auto timed = [&](const char* what, auto&& step) {
    const auto started = std::chrono::steady_clock::now();
    step();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * platform::kSecretServiceBound)
        << what << " waited for the keyring";
  };
  std::unique_ptr<testing::RunningCore> core;
  timed("the start", [&] { core = world.start(); });
  timed("saving the client", [&] {
    EXPECT_EQ(core->call("save_oauth_config",
                         {{"clientId", testing::kFlowClientId}, {"clientSecret", "s"}})["configured"],
              true);
  });
  timed("the sign-in", [&] { world.sign_in(*core, "w@example.com", "Vy"); });
  timed("the sign-out", [&] { EXPECT_EQ(core->call("sign_out")["authenticated"], false); });
  timed("quitting", [&] { core.reset(); });
  EXPECT_GT(keyring.calls_held(), 0u) << "the keyring was never asked";
  timed("the next start", [&] {
    core = world.start();
    const Json status = core->call("get_auth_status");
    EXPECT_EQ(status["authenticated"], false);
    EXPECT_TRUE(status["accounts"].empty());
  });
  EXPECT_FALSE(fs::exists(world.account_file("w@example.com")));
  core.reset();
}

// What such a keyring answers once its dialog goes still counts: a sign-in's write that lands puts
// the tokens in the keyring and the file goes; a sign-out's deletion the user then confirms on the
// keyring's own dialog deletes the item, and the note goes; and the account left active, whose
// tokens could not be read meanwhile, shows without anyone asking.
TEST_F(ConfirmingKeyringTest, WhatAKeyringAnswersLateStillCounts) {
  using Keyring = zephlane::testing::SecretServiceStandIn;
  Keyring keyring;
  ASSERT_TRUE(keyring.owns_name());
  AccountsWorld world;
  auto core = world.start_configured();
  world.sign_in(*core, "a@example.com", "An");
  const auto item_of = [](const char* email) {
    return Keyring::account_attributes(token_account_name(email));
  };
  ASSERT_TRUE(keyring.has_item(item_of("a@example.com")));

  keyring.hold_calls_after(0);
  world.sign_in(*core, "b@example.com", "Bình");
  ASSERT_TRUE(fs::exists(world.account_file("b@example.com")));
  ASSERT_FALSE(keyring.has_item(item_of("b@example.com")));
  keyring.release_held();
  EXPECT_TRUE(eventually([&] { return !fs::exists(world.account_file("b@example.com")); }))
      << "the tokens stay in a plain file beside a working keyring";
  EXPECT_TRUE(eventually([&] { return world.items_left_behind().value_or("[]") == "[]"; }));
  EXPECT_TRUE(keyring.secret(item_of("b@example.com")));

  const std::size_t shown = keyring.prompts_shown().size();
  keyring.hold_calls_after(0);
  const Json signed_out = core->call("sign_out");
  EXPECT_NE(signed_out["userEmail"], "b@example.com");
  EXPECT_EQ(emails_of(signed_out), std::vector<std::string>{"a@example.com"});
  const std::size_t told = status_changes(world);
  keyring.release_held();
  EXPECT_TRUE(eventually([&] { return !keyring.has_item(item_of("b@example.com")); }))
      << "the confirmed deletion did not count";
  EXPECT_EQ(keyring.prompts_shown().size(), shown + 1) << "the sign-out's own confirmation";
  EXPECT_TRUE(eventually([&] { return world.items_left_behind().value_or("[]") == "[]"; }));
  EXPECT_TRUE(eventually([&] { return status_changes(world) > told; })) << "the page was never told";
  EXPECT_EQ(core->call("get_auth_status")["userEmail"], "a@example.com");
  core.reset();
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

// How many prompts the stand-in prompter has shown so far, in the order the bus carried them.
std::size_t prompts_shown() {
  std::ifstream record(std::getenv("ZEPHLANE_TEST_PROMPTS"));
  std::size_t lines = 0;
  for (std::string line; std::getline(record, line);) ++lines;
  return lines;
}

// An item a sign-out could not reach sits in a locked keyring. The start neither prompts for it nor
// waits; the item stays noted until a start finds the keyring unlocked, which removes it.
class LockedAtStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* answer = std::getenv("ZEPHLANE_TEST_PROMPTER_ANSWER");
    if (!answer || std::string(answer) != "unlock" || !std::getenv("ZEPHLANE_TEST_PROMPTS")) {
      GTEST_SKIP() << "runs only with a prompter that unlocks and counts its prompts";
    }
    ASSERT_TRUE(testing::test_keyring_available()) << "the test keyring does not answer";
  }
};

TEST_F(LockedAtStartTest, TheStartShowsNoPromptAndTheItemGoesOnceUnlocked) {
  AccountsWorld world;
  const std::string item = token_account_name("k@example.com");
  ASSERT_EQ(platform::open_secret_store()->store(item, "signed out since"), platform::SecretWrite::Stored);
  kv_set(*Database::open(world.data_dir() / kDatabaseFileName), kItemsLeftBehindKey,
         Json::array({item}).dump());
  lock_keyring();
  const std::size_t before = prompts_shown();

  auto core = world.start();
  EXPECT_EQ(core->call("get_auth_status")["authenticated"], false);
  core->state->left_behind_removal.join();
  EXPECT_EQ(prompts_shown(), before) << "the start prompted";
  // This prompter unlocks at every prompt: one the start showed would have let the item go.
  EXPECT_EQ(keyring_items(item), 1u);
  EXPECT_EQ(world.items_left_behind(), Json::array({item}).dump());
  core.reset();

  // The test's own unlock shows one prompt; the bus carried any of the start's before it.
  testing::unlock_keyring();
  for (int i = 0; i < 200 && prompts_shown() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(prompts_shown(), before + 1) << "the start prompted";

  core = world.start();
  core->state->left_behind_removal.join();
  EXPECT_EQ(keyring_items(item), 0u);
  EXPECT_EQ(world.items_left_behind(), "[]");
}

}  // namespace
}  // namespace zephlane::auth
