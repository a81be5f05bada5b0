// The stand-in Secret Service that asks the user to confirm each deletion, driven through the
// product's secret store and plain libsecret calls. Runs on a private bus where no keyring holds
// the name (CTest entry platform.secret_service_stand_in); skipped elsewhere.
#include "support/secret_service_stand_in.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/secret_store.h"

namespace zephlane {
namespace {

using testing::SecretServiceStandIn;
using Answer = SecretServiceStandIn::Answer;

class SecretServiceStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS"))
      GTEST_SKIP() << "needs a private session bus: run by its own CTest entry";
  }
};

// The items libsecret finds for `account`, searched as the product's store searches.
GList* items_of(const std::string& account) {
  // The table owns its keys and values (g_free for both), so each inserted string is a g_strdup
  // copy and the single unref below frees them all.
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  for (const auto& [key, value] : SecretServiceStandIn::account_attributes(account)) {
    g_hash_table_insert(attributes, g_strdup(key.c_str()), g_strdup(value.c_str()));
  }
  GError* error = nullptr;
  // A null service makes libsecret use its shared default connection. SECRET_SEARCH_ALL returns
  // every match rather than only the first, so count_items can see a duplicate. The caller owns
  // the list and each item reference in it.
  GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  // gtest streams the message only when the check fails, which is only when error is set. After
  // that the error is freed and whatever list came back is still returned.
  EXPECT_EQ(error, nullptr) << error->message;
  if (error) g_error_free(error);
  return items;
}

// Frees both the list and each item reference before returning. For example, after storing account
// a twice the count is 1, which shows the second store replaced the first item rather than adding
// one.
std::size_t count_items(const std::string& account) {
  GList* items = items_of(account);
  const std::size_t count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  return count;
}

TEST_F(SecretServiceStandInTest, StoresReplacesAndReadsThroughTheProductsStore) {
  SecretServiceStandIn keyring;
  // Every later call goes to whoever owns the Secret Service name, so the test stops here unless
  // this object does.
  ASSERT_TRUE(keyring.owns_name());
  auto store = platform::open_secret_store();
  // A missing secret must come back as Answered with no value, which tells "the service has no
  // such item" apart from a failure to reach it.
  const platform::SecretRead missing = store->read("zephlane-test:missing");
  EXPECT_EQ(missing.reach, platform::SecretReach::Answered);
  EXPECT_EQ(missing.secret, std::nullopt);

  ASSERT_EQ(store->store("zephlane-test:a", "one"), platform::SecretWrite::Stored);
  ASSERT_EQ(store->store("zephlane-test:a", "two"), platform::SecretWrite::Stored);
  ASSERT_EQ(store->store("zephlane-test:b", "other"), platform::SecretWrite::Stored);
  EXPECT_EQ(store->read("zephlane-test:a").secret, "two");
  EXPECT_EQ(store->read("zephlane-test:b").secret, "other");
  // Reads the keyring object's own record rather than going through libsecret, confirming the
  // second store reached the service.
  EXPECT_EQ(keyring.secret(SecretServiceStandIn::account_attributes("zephlane-test:a")), "two");
  EXPECT_EQ(count_items("zephlane-test:a"), 1u) << "a second store replaces the item";
}

// An item left in the keyring, deleted through libsecret: the deletion shows one prompt, and
// libsecret reports success whatever the user answers.
TEST_F(SecretServiceStandInTest, ADeletionShowsAPromptAndLibsecretCallsItDoneEvenWhenDismissed) {
  // One row per prompt answer; stays says whether the item must still exist after the delete call.
  struct Case {
    const char* what;
    Answer answer;
    bool stays;
  };
  const Case cases[] = {
      {"the user confirms", Answer::Confirm, false},
      {"the user dismisses", Answer::Dismiss, true},
  };
  const std::string account = "zephlane-test:left";
  const auto attributes = SecretServiceStandIn::account_attributes(account);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh stand-in each time, as libsecret's kept proxy must not carry over.
    SecretServiceStandIn keyring({{attributes, "left text"}}, c.answer);
    ASSERT_TRUE(keyring.owns_name());
    // The product's store reads the seeded item before any deletion, so a later absence can come
    // only from the delete.
    EXPECT_EQ(platform::open_secret_store()->read(account).secret, "left text");

    GList* items = items_of(account);
    ASSERT_EQ(g_list_length(items), 1u);
    GError* error = nullptr;
    // items->data is non-null here because the length was asserted as 1. TRUE is expected for both
    // answers, so only the stays column tells the rows apart.
    EXPECT_TRUE(secret_item_delete_sync(static_cast<SecretItem*>(items->data), nullptr, &error));
    EXPECT_EQ(error, nullptr) << error->message;
    if (error) g_error_free(error);
    g_list_free_full(items, g_object_unref);

    // Checks two views of the outcome: a fresh libsecret search and the keyring object's record.
    // For the dismiss row both must still hold the item (1, true); for the confirm row neither may
    // (0, false).
    EXPECT_EQ(count_items(account), c.stays ? 1u : 0u);
    EXPECT_EQ(keyring.has_item(attributes), c.stays);
    // Exactly one prompt per case, and none counted as dismissed: a user's Dismiss answer is kept
    // apart from a client calling Prompt.Dismiss, which the last test covers.
    EXPECT_EQ(keyring.prompts_shown().size(), 1u);
    EXPECT_TRUE(keyring.prompts_dismissed().empty());
  }
}

// A prompt the user leaves open: the deletion waits until its caller cancels; then libsecret
// dismisses the prompt and reports the cancellation, and the item stays.
TEST_F(SecretServiceStandInTest, APromptLeftOpenWaitsUntilTheCallerCancels) {
  const std::string account = "zephlane-test:open";
  const auto attributes = SecretServiceStandIn::account_attributes(account);
  // Answer::Never leaves the prompt open, so the synchronous delete blocks and must run on its own
  // thread for the test to reach the cancel.
  SecretServiceStandIn keyring({{attributes, "open text"}}, Answer::Never);
  ASSERT_TRUE(keyring.owns_name());
  GList* items = items_of(account);
  ASSERT_EQ(g_list_length(items), 1u);
  GCancellable* cancellable = g_cancellable_new();
  GError* error = nullptr;
  gboolean deleted = FALSE;
  // The lambda captures by reference, so deleted, error, items and cancellable must outlive it;
  // the join below ensures that.
  std::thread deletion(
      [&] { deleted = secret_item_delete_sync(static_cast<SecretItem*>(items->data), cancellable, &error); });
  // Polls up to 200 × 50 ms, about 10 seconds, for the prompt to appear, so the cancel lands while
  // a prompt is open rather than before one exists.
  for (int i = 0; i < 200 && keyring.prompts_shown().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(keyring.prompts_shown().size(), 1u);
  // The cancel must come before the join, since the blocked thread does not return until then.
  g_cancellable_cancel(cancellable);
  deletion.join();
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      << (error ? error->message : "no error");
  if (error) g_error_free(error);
  g_object_unref(cancellable);
  g_list_free_full(items, g_object_unref);

  // Every shown prompt, here the single one, must also be recorded as dismissed, showing the
  // cancel reached the service and not just the local call.
  EXPECT_EQ(keyring.prompts_dismissed(), keyring.prompts_shown());
  EXPECT_TRUE(keyring.has_item(attributes));
}

// A client that dismisses the prompt of its Item.Delete itself: nothing shows and the item stays.
TEST_F(SecretServiceStandInTest, APromptTheClientDismissesIsNeverShownAndKeepsTheItem) {
  const std::string account = "zephlane-test:kept";
  const auto attributes = SecretServiceStandIn::account_attributes(account);
  // Confirming: had the prompt shown, the item would go.
  SecretServiceStandIn keyring({{attributes, "kept text"}}, Answer::Confirm);
  ASSERT_TRUE(keyring.owns_name());
  GList* items = items_of(account);
  ASSERT_EQ(g_list_length(items), 1u);
  // Copies only the item's object path, so the list and its proxies can be freed before the raw
  // D-Bus calls.
  const std::string item = g_dbus_proxy_get_object_path(G_DBUS_PROXY(items->data));
  g_list_free_full(items, g_object_unref);

  // Talks to the bus directly instead of through libsecret, so only Item.Delete and Prompt.Dismiss
  // are sent and Prompt.Prompt is never called.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GError* error = nullptr;
  // The "(o)" reply type makes a reply of any other shape an error instead of a misread path.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", item.c_str(), "org.freedesktop.Secret.Item", "Delete", nullptr,
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;
  const char* prompt_path = nullptr;
  g_variant_get(reply, "(&o)", &prompt_path);
  const std::string prompt = prompt_path;
  g_variant_unref(reply);
  // "/" is the Secret Service path for "no prompt needed", which would mean the item had been
  // deleted at once.
  ASSERT_NE(prompt, "/") << "the deletion asks first";

  std::optional<bool> dismissed;
  // Subscribes before sending Dismiss so the Completed signal cannot arrive unheard. The callback
  // keeps only the first value, the dismissed flag, and ignores the result variant.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.secrets", "org.freedesktop.Secret.Prompt", "Completed", prompt.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer out) {
        gboolean value = FALSE;
        g_variant_get(parameters, "(bv)", &value, nullptr);
        *static_cast<std::optional<bool>*>(out) = value;
      },
      &dismissed, nullptr);
  reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", prompt.c_str(),
                                      "org.freedesktop.Secret.Prompt", "Dismiss", nullptr, nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;
  g_variant_unref(reply);
  // Signal callbacks run on the default main context, which nothing else iterates here. The loop
  // therefore drains it without blocking and sleeps 50 ms between rounds, for up to about 10
  // seconds.
  for (int i = 0; i < 200 && !dismissed; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!dismissed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_object_unref(bus);

  // The optional stays empty if Completed never arrived, so a missing signal fails differently
  // from one reporting false.
  EXPECT_EQ(dismissed, std::optional<bool>(true));
  // Nothing was shown because only the client's Dismiss touched the prompt; with Answer::Confirm,
  // a shown prompt would have removed the item.
  EXPECT_TRUE(keyring.prompts_shown().empty());
  EXPECT_EQ(keyring.prompts_dismissed(), std::vector<std::string>{prompt});
  EXPECT_EQ(keyring.secret(attributes), "kept text");
  EXPECT_EQ(count_items(account), 1u);
}

}  // namespace
}  // namespace zephlane
