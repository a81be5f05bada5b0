#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/logging.h"

namespace zephlane::platform {
namespace {

constexpr const char* kLog = "zephlane_lib::platform::secret_store";
constexpr const char* kLockedKeyringText =
    "Kho bảo mật đang khóa nên chưa xóa được thông tin đăng nhập; hãy mở khóa rồi thử lại.";
constexpr const char* kRefusedPrefix = "Kho bảo mật không cho xóa thông tin đăng nhập: ";

const SecretSchema* schema() {
  static const SecretSchema s = {"com.zephlane.desktop.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, {}}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Logs the failure's kind only: an error text never carries the secret, but stay terse anyway.
void note_failure(const char* what, const std::string& account, GError* error) {
  if (!error) return;
  log::debug(kLog, what, {{"account", account}, {"error", error->message ? error->message : ""}});
  g_error_free(error);
}

// The call waited for an answer that never came (a start on demand the bus gave up on, a service
// that does not answer).
bool waited_in_vain(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

// A cancellable that a stop request cancels, for the calls that must end when their caller stops.
class Cancellation {
 public:
  explicit Cancellation(std::stop_token stop) : on_stop_(std::move(stop), Cancel{cancellable_.get()}) {}
  GCancellable* get() const { return cancellable_.get(); }

 private:
  struct Unref {
    void operator()(GCancellable* c) const { g_object_unref(c); }
  };
  struct Cancel {
    GCancellable* cancellable;
    void operator()() const { g_cancellable_cancel(cancellable); }
  };
  // Declared first: freed only after the callback that may cancel it is gone.
  std::unique_ptr<GCancellable, Unref> cancellable_{g_cancellable_new()};
  std::stop_callback<Cancel> on_stop_;
};

struct BusUnref {
  void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using Bus = std::unique_ptr<GDBusConnection, BusUnref>;

// One call to the Secret Service on the session bus; the reply, or none with `error` set.
// It waits as long as the bus does: whoever waits for the call bounds that.
GVariant* call_service(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                       GVariant* args, const GVariantType* reply, GCancellable* cancellable, GError** error) {
  return g_dbus_connection_call_sync(bus, kServiceName, path, interface, method, args, reply,
                                     G_DBUS_CALL_FLAGS_NONE, -1, cancellable, error);
}

// The attributes libsecret stores an item of the schema with, for a search of our own.
GVariant* item_attributes(const std::string& account) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&b, "{ss}", "xdg:schema", schema()->name);
  g_variant_builder_add(&b, "{ss}", "service", kSecretService);
  g_variant_builder_add(&b, "{ss}", "account", account.c_str());
  return g_variant_builder_end(&b);
}

class LibsecretStore final : public SecretStore {
 public:
  SecretWrite store(const std::string& account, const std::string& secret, Unlock unlock,
                    std::stop_token stop) override {
    const Cancellation cancellation(std::move(stop));
    if (unlock == Unlock::Never) {
      if (const std::optional<SecretWrite> kept = locked_default(cancellation.get())) return *kept;
    }
    GError* error = nullptr;
    const std::string label = "Zephlane: " + account;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   secret.c_str(), cancellation.get(), &error, "service",
                                                   kSecretService, "account", account.c_str(), nullptr);
    if (ok) return SecretWrite::Stored;
    // Without an error it answered and kept nothing (an unlock prompt dismissed).
    const bool unreachable = error && classify_secret_failure(error) == SecretFailure::Unreachable;
    note_failure("secret store write failed", account, error);
    return unreachable ? SecretWrite::Unreachable : SecretWrite::Refused;
  }

  SecretRead read(const std::string& account, std::stop_token stop) override {
    const Cancellation cancellation(std::move(stop));
    // A search rather than a lookup: a lookup reads an item left locked as no item at all.
    GError* error = nullptr;
    GList* items =
        search(account, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, cancellation.get(), &error);
    if (error) {
      const SecretFailure failure = classify_secret_failure(error);
      note_failure("secret store read failed", account, error);
      if (failure == SecretFailure::Unreachable) return {.reach = SecretReach::Unreachable};
      return {.reach = failure == SecretFailure::Gone ? SecretReach::Answered : SecretReach::Unreadable};
    }
    SecretRead out;
    if (items) {
      auto* item = static_cast<SecretItem*>(items->data);
      SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
      const gchar* text = value ? secret_value_get_text(value) : nullptr;
      if (text) {
        out.secret = text;
      } else {
        log::debug(kLog, "secret store item stays unread", {{"account", account}});
        out.reach = SecretReach::Unreadable;
      }
      if (value) secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

  SecretRemoval remove(const std::string& account, Unlock unlock, std::stop_token stop) override {
    const Cancellation cancellation(std::move(stop));
    return unlock == Unlock::Ask ? remove_asking(account, cancellation.get())
                                 : remove_unprompted(account, cancellation.get());
  }

  SecretProbe probe(std::stop_token stop) override {
    const Cancellation cancellation(std::move(stop));
    GError* error = nullptr;
    Bus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellation.get(), &error));
    GVariant* reply = bus ? call_service(bus.get(), kServicePath, kServiceInterface, "ReadAlias",
                                         g_variant_new("(s)", "default"), nullptr, cancellation.get(), &error)
                          : nullptr;
    if (reply) {
      g_variant_unref(reply);
      return SecretProbe::Answered;
    }
    const SecretProbe out = classify_secret_failure(error) != SecretFailure::Unreachable
                                ? SecretProbe::Answered
                            : waited_in_vain(error) ? SecretProbe::NoAnswer
                                                    : SecretProbe::Absent;
    note_failure("secret store does not answer", "", error);
    return out;
  }

 private:
  // For a write that must not prompt: what it ends as when the default collection is locked, or
  // missing (creating one prompts); none when it may go ahead.
  static std::optional<SecretWrite> locked_default(GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    SecretCollection* collection =
        service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                   cancellable, &error)
                : nullptr;
    if (service) g_object_unref(service);
    if (!collection) {
      const bool unreachable = error && classify_secret_failure(error) == SecretFailure::Unreachable;
      note_failure("secret store default collection not found", "", error);
      return unreachable ? SecretWrite::Unreachable : SecretWrite::Refused;
    }
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (!locked) return std::nullopt;
    log::debug(kLog, "secret store locked; nothing written without asking");
    return SecretWrite::Refused;
  }

  // libsecret's deletion, which may unlock the keyring and show the keyring's own confirmation.
  SecretRemoval remove_asking(const std::string& account, GCancellable* cancellable) {
    // Clearing alone never prompts to unlock: the search unlocks a locked item first, as a read does.
    GError* error = nullptr;
    GList* items = search(account, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, cancellable, &error);
    if (error) return search_failed(account, error);
    Outcome outcome;
    for (GList* at = items; at; at = at->next) {
      auto* item = static_cast<SecretItem*>(at->data);
      if (secret_item_get_locked(item)) {
        outcome.locked = true;  // the user declined, or no prompt could show
        continue;
      }
      if (secret_item_delete_sync(item, cancellable, &error)) continue;
      outcome.add(account, error);
      error = nullptr;
    }
    g_list_free_full(items, g_object_unref);
    return outcome.end(account, [&] { return still_there(account, cancellable); });
  }

  // The Secret Service's own deletion, so that nothing shows: a locked item stays, and a prompt
  // the keyring asks for is dismissed at once, which leaves the item there.
  SecretRemoval remove_unprompted(const std::string& account, GCancellable* cancellable) {
    GError* error = nullptr;
    Bus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error));
    if (!bus) return search_failed(account, error);
    GVariant* found = search_paths(bus.get(), account, cancellable, &error);
    if (!found) return search_failed(account, error);
    GVariantIter* unlocked = nullptr;
    GVariantIter* locked = nullptr;
    g_variant_get(found, "(aoao)", &unlocked, &locked);
    Outcome outcome;
    outcome.locked = g_variant_iter_n_children(locked) > 0;
    const gchar* path = nullptr;
    while (g_variant_iter_next(unlocked, "&o", &path)) {
      GVariant* reply = call_service(bus.get(), path, "org.freedesktop.Secret.Item", "Delete", nullptr,
                                     G_VARIANT_TYPE("(o)"), cancellable, &error);
      if (!reply) {
        outcome.add(account, error);
        error = nullptr;
        continue;
      }
      const gchar* prompt = nullptr;
      g_variant_get(reply, "(&o)", &prompt);
      if (std::string_view(prompt) != "/") dismiss(bus.get(), prompt, cancellable);
      g_variant_unref(reply);
    }
    g_variant_iter_free(unlocked);
    g_variant_iter_free(locked);
    g_variant_unref(found);
    return outcome.end(account, [&] { return still_there(account, cancellable); });
  }

  void dismiss(GDBusConnection* bus, const gchar* prompt, GCancellable* cancellable) {
    log::debug(kLog, "the secret store asked to confirm a deletion; dismissed");
    GError* error = nullptr;
    GVariant* reply = call_service(bus, prompt, "org.freedesktop.Secret.Prompt", "Dismiss", nullptr, nullptr,
                                   cancellable, &error);
    if (reply) g_variant_unref(reply);
    note_failure("secret store prompt not dismissed", "", error);
  }

  // The paths of the account's items, unlocked and locked: "(aoao)".
  GVariant* search_paths(GDBusConnection* bus, const std::string& account, GCancellable* cancellable,
                         GError** error) {
    return call_service(bus, kServicePath, kServiceInterface, "SearchItems",
                        g_variant_new("(@a{ss})", item_attributes(account)), G_VARIANT_TYPE("(aoao)"),
                        cancellable, error);
  }

  // Whether a search after a deletion still finds the item; none when it got no answer.
  std::optional<bool> still_there(const std::string& account, GCancellable* cancellable) {
    GError* error = nullptr;
    Bus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error));
    GVariant* found = bus ? search_paths(bus.get(), account, cancellable, &error) : nullptr;
    if (!found) {
      const SecretFailure failure = classify_secret_failure(error);
      note_failure("secret store search after a deletion failed", account, error);
      if (failure == SecretFailure::Gone) return false;
      if (failure == SecretFailure::Unreachable) return std::nullopt;
      return true;
    }
    GVariant* unlocked = g_variant_get_child_value(found, 0);
    GVariant* locked = g_variant_get_child_value(found, 1);
    const bool there = g_variant_n_children(unlocked) + g_variant_n_children(locked) > 0;
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(found);
    return there;
  }

  // What the deletions of one removal met.
  struct Outcome {
    bool locked = false;
    bool lost = false;
    std::optional<std::string> refused;

    // Notes a failed deletion and frees its error.
    void add(const std::string& account, GError* error) {
      switch (classify_secret_failure(error)) {
        case SecretFailure::Gone:  // deleted meanwhile
          break;
        case SecretFailure::Locked:  // the item's own view of its lock was stale
          locked = true;
          break;
        case SecretFailure::Unreachable:
          lost = true;
          break;
        case SecretFailure::Refused:
          refused = error->message ? error->message : "";
          break;
      }
      note_failure("secret store delete failed", account, error);
    }

    template <typename Search>
    SecretRemoval end(const std::string& account, Search&& still_there) {
      if (locked) throw_locked(account);
      if (refused) throw AppError::keyring(kRefusedPrefix + *refused);
      if (lost) return SecretRemoval::Unreachable;
      // A dismissed confirmation reads as a deletion done: only a search tells.
      const std::optional<bool> there = still_there();
      if (!there) return SecretRemoval::Unreachable;
      if (*there) {
        log::debug(kLog, "secret store item stays after its deletion", {{"account", account}});
        return SecretRemoval::Stayed;
      }
      return SecretRemoval::Removed;
    }
  };

  // A failed search of a removal: gone is done, unreachable says so, anything else throws.
  SecretRemoval search_failed(const std::string& account, GError* error) {
    const SecretFailure failure = classify_secret_failure(error);
    const std::string reason = error->message ? error->message : "";
    note_failure("secret store search failed", account, error);
    switch (failure) {
      case SecretFailure::Unreachable:
        return SecretRemoval::Unreachable;
      case SecretFailure::Gone:
        return SecretRemoval::Removed;
      case SecretFailure::Locked:
        throw_locked(account);
      case SecretFailure::Refused:
        break;
    }
    throw AppError::keyring(kRefusedPrefix + reason);
  }

  static GList* search(const std::string& account, int flags, GCancellable* cancellable, GError** error) {
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", kSecretService, "account", account.c_str(), nullptr);
    GList* items = secret_service_search_sync(nullptr, schema(), attributes,
                                              static_cast<SecretSearchFlags>(flags), cancellable, error);
    g_hash_table_unref(attributes);
    return items;
  }

  [[noreturn]] static void throw_locked(const std::string& account) {
    log::debug(kLog, "secret store item stays locked", {{"account", account}});
    throw AppError::keyring(kLockedKeyringText);
  }
};

// The D-Bus errors a service sends about its own objects and calls; every other error of that
// list (no service, no reply, a start that failed, a policy's refusal) comes from the bus.
bool sent_by_a_service(gint code) {
  switch (code) {
    case G_DBUS_ERROR_FAILED:
    case G_DBUS_ERROR_INVALID_ARGS:
    case G_DBUS_ERROR_NOT_SUPPORTED:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_PROPERTY:
    case G_DBUS_ERROR_PROPERTY_READ_ONLY:
    case G_DBUS_ERROR_INVALID_SIGNATURE:
    case G_DBUS_ERROR_OBJECT_PATH_IN_USE:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_FILE_EXISTS:
    case G_DBUS_ERROR_IO_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

SecretFailure classify_secret_failure(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED) return SecretFailure::Locked;
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return SecretFailure::Gone;
    return SecretFailure::Refused;
  }
  if (error->domain == G_DBUS_ERROR) {
    if (error->code == G_DBUS_ERROR_UNKNOWN_OBJECT) return SecretFailure::Gone;
    return sent_by_a_service(error->code) ? SecretFailure::Refused : SecretFailure::Unreachable;
  }
  // A name GIO does not know: only the Secret Service's own namespaces are its answers; an
  // activation's (systemd's units), or any other, means the call never got to it.
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    const std::string_view remote = name ? name : "";
    const bool own =
        remote.starts_with("org.freedesktop.Secret.") || remote.starts_with("org.gnome.keyring.");
    g_free(name);
    return own ? SecretFailure::Refused : SecretFailure::Unreachable;
  }
  // Local failures: no bus, a closed connection, a time-out, a cancelled call.
  return SecretFailure::Unreachable;
}

std::shared_ptr<SecretStore> open_secret_store() {
  // libsecret's own D-Bus error names read as its domain only once it has registered them.
  (void)SECRET_ERROR;
  return std::make_shared<LibsecretStore>();
}

}  // namespace zephlane::platform
