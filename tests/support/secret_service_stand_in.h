// A Secret Service for a test, on the session bus: one default collection (alias "default") of
// unlocked items, plain sessions, and a deletion the user must confirm. Item.Delete answers a
// prompt; when the client shows it (Prompt.Prompt), the "user" confirms (the item goes), dismisses
// it (the item stays, yet libsecret reports the deletion done), or never answers. A prompt the
// client dismisses itself (Prompt.Dismiss, as libsecret does on cancellation) is never shown.
// It can also stop answering after a number of calls, as a keyring waiting on a dialog nobody
// answers does, and answer the held calls later, in order, as that keyring does once the dialog
// goes. The test reads back which prompts were shown and dismissed, and which items are left. It owns
// org.freedesktop.secrets with a connection, thread and main loop of its own, so the product's
// calls cross the real bus; run it on a private bus where no keyring holds the name.
//
// libsecret keeps one SecretService proxy for the whole process, bound to the owner of the name it
// first met and the session it opened there; it lets go when that owner leaves only if the context
// of its first call runs again, which a sync call's never does. Through a proxy kept from an
// earlier service every call fails (ServiceUnknown), so the stand-in drops libsecret's proxy
// (secret_service_disconnect) when it starts and when it goes, with no libsecret call under way:
// one stand-in after another in a process works, two at once do not, and a SecretItem kept from
// an earlier one still points at it.
//
//   SecretServiceStandIn keyring({{SecretServiceStandIn::account_attributes("a@b.c"), "tokens"}});
//   ASSERT_TRUE(keyring.owns_name());
//   keyring.set_answer(SecretServiceStandIn::Answer::Dismiss);
//   ... sign out ...
//   EXPECT_EQ(keyring.prompts_shown().size(), 1u);
//   EXPECT_TRUE(keyring.has_item(SecretServiceStandIn::account_attributes("a@b.c")));
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zephlane::testing {

class SecretServiceStandIn {
 public:
  using Attributes = std::map<std::string, std::string>;

  // What the user does with a deletion's prompt once it shows.
  enum class Answer { Confirm, Dismiss, Never };

  // An item in the collection when the stand-in starts.
  struct Item {
    Attributes attributes;
    std::string secret;
    std::string label = "left over";
  };

  explicit SecretServiceStandIn(std::vector<Item> items = {}, Answer answer = Answer::Confirm);
  ~SecretServiceStandIn();
  SecretServiceStandIn(const SecretServiceStandIn&) = delete;
  SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

  bool owns_name() const;
  // For the prompts shown from now on.
  void set_answer(Answer answer);
  // From now on it answers `answered` more method calls, then holds every later one unanswered,
  // until release_held() answers them as they would have been, in order (or it goes, and they
  // fail). Held calls do not count as answered ones.
  void hold_calls_after(std::size_t answered);
  void release_held();
  // The method calls held now.
  std::size_t calls_held() const;

  // The attributes the product's secret store gives the item of `account` (libsecret adds the
  // schema's name), for seeding an item and looking for it.
  static Attributes account_attributes(const std::string& account);

  // Whether an item whose attributes include all of `attributes` is there, and its text.
  bool has_item(const Attributes& attributes) const;
  std::optional<std::string> secret(const Attributes& attributes) const;
  // The object paths of the prompts the client showed, and of those it dismissed, in order.
  std::vector<std::string> prompts_shown() const;
  std::vector<std::string> prompts_dismissed() const;

 private:
  enum class State { Starting, Serving, Failed };
  struct Stored {
    Attributes attributes;
    std::string label;
    std::string secret;
    std::string content_type;
    guint64 created = 0;
    guint64 modified = 0;
  };
  struct Prompt {
    unsigned item;
    bool shown = false;
  };

  struct Held {
    std::string path, interface, method;
    GVariant* parameters;
    GDBusMethodInvocation* invocation;
  };

  void run();
  void set_state(State state);
  // On its own thread: serves the held calls, without holding any now.
  void answer_held();
  // Every method call: held or served.
  void call(const char* path, const char* interface, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation);
  void serve(const char* path, const char* interface, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation);
  GVariant* property(const char* path, const char* interface, const char* name, GError** error);
  void service_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void collection_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void item_call(unsigned item, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void prompt_call(const std::string& path, const char* method, GVariant* parameters,
                   GDBusMethodInvocation* invocation);
  void complete(const std::string& prompt, bool dismissed);
  // Under the lock.
  std::vector<unsigned> matching(GVariant* attributes) const;
  std::optional<unsigned> find(const Attributes& attributes) const;
  GVariant* secret_struct(const Stored& item, const std::string& session) const;

  static const GDBusInterfaceVTable kVtable;
  static const GDBusSubtreeVTable kSubtree;
  static void on_call(GDBusConnection*, const char*, const char* path, const char* interface,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_get(GDBusConnection*, const char*, const char* path, const char* interface,
                          const char* name, GError** error, gpointer self);
  static char** on_enumerate(GDBusConnection*, const char*, const char* path, gpointer self);
  static GDBusInterfaceInfo** on_introspect(GDBusConnection*, const char*, const char* path, const char* node,
                                            gpointer self);
  static const GDBusInterfaceVTable* on_dispatch(GDBusConnection*, const char*, const char* path,
                                                 const char* interface, const char* node, gpointer* out,
                                                 gpointer self);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;  // while serving
  GDBusNodeInfo* info_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Starting;
  Answer answer_;
  std::map<unsigned, Stored> items_;
  unsigned next_item_ = 1;
  std::vector<std::string> sessions_;
  unsigned next_session_ = 1;
  std::map<std::string, Prompt> prompts_;  // pending, by path
  unsigned next_prompt_ = 1;
  std::vector<std::string> shown_;
  std::vector<std::string> dismissed_;
  std::optional<std::size_t> answers_left_;  // none: answers every call
  std::vector<Held> held_;
};

}  // namespace zephlane::testing
