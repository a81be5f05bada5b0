/*
 * Runs an in-memory Secret Service on the session bus, on a thread of its own, with one collection
 * of items, so that code using libsecret can store, search, read and delete secrets in tests. The
 * constructor seeds the items, starts run() and waits until that thread either owns the service
 * name or has failed. run() registers one subtree per object level; GIO then calls on_enumerate,
 * on_introspect and on_dispatch to find the objects, and on_call and on_get to route each call
 * into call() and property(). Those handlers share mutex_ with the accessors a test calls from its
 * own thread. Calls can be held back after a count and released later, and each Delete waits on a
 * prompt that is completed according to answer_.
 */
#include "support/secret_service_stand_in.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/secret_store.h"

namespace zephlane::testing {
namespace {

constexpr const char* kName = "org.freedesktop.secrets";
constexpr std::string_view kRoot = "/org/freedesktop/secrets";
constexpr std::string_view kCollection = "/org/freedesktop/secrets/collection/login";
constexpr std::string_view kAlias = "/org/freedesktop/secrets/aliases/default";
constexpr std::string_view kSessions = "/org/freedesktop/secrets/session";
constexpr std::string_view kPrompts = "/org/freedesktop/secrets/prompt";

constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kSessionInterface = "org.freedesktop.Secret.Session";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

constexpr const char* kNoSuchObject = "org.freedesktop.Secret.Error.NoSuchObject";
constexpr const char* kNoSession = "org.freedesktop.Secret.Error.NoSession";

// The calls libsecret makes for storing, searching, reading and deleting; anything else answers
// UnknownMethod.
constexpr const char* kXml =
    "<node>"
    "<interface name='org.freedesktop.Secret.Service'>"
    "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
    "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
    "<method name='Unlock'><arg type='ao' direction='in'/>"
    "<arg type='ao' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='GetSecrets'><arg type='ao' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='a{o(oayays)}' direction='out'/></method>"
    "<method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='Collections' type='ao' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Collection'>"
    "<method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/></method>"
    "<method name='CreateItem'><arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/>"
    "<arg type='b' direction='in'/><arg type='o' direction='out'/><arg type='o' direction='out'/></method>"
    "<property name='Items' type='ao' access='read'/>"
    "<property name='Label' type='s' access='read'/>"
    "<property name='Locked' type='b' access='read'/>"
    "<property name='Created' type='t' access='read'/>"
    "<property name='Modified' type='t' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Item'>"
    "<method name='Delete'><arg type='o' direction='out'/></method>"
    "<method name='GetSecret'><arg type='o' direction='in'/><arg type='(oayays)' direction='out'/></method>"
    "<property name='Locked' type='b' access='read'/>"
    "<property name='Attributes' type='a{ss}' access='read'/>"
    "<property name='Label' type='s' access='read'/>"
    "<property name='Created' type='t' access='read'/>"
    "<property name='Modified' type='t' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Session'><method name='Close'/></interface>"
    "<interface name='org.freedesktop.Secret.Prompt'>"
    "<method name='Prompt'><arg type='s' direction='in'/></method>"
    "<method name='Dismiss'/>"
    "<signal name='Completed'><arg type='b'/><arg type='v'/></signal>"
    "</interface>"
    "</node>";

// Wall-clock seconds since the epoch, stored as an item's Created and Modified times.
guint64 now() {
  return static_cast<guint64>(g_get_real_time() / G_USEC_PER_SEC);
}

// Builds a child object path: child(kCollection, 3) gives
// "/org/freedesktop/secrets/collection/login/3".
std::string child(std::string_view parent, unsigned number) {
  return std::string(parent) + "/" + std::to_string(number);
}

// The number of `path` when it is a child of `parent`.
std::optional<unsigned> child_number(std::string_view path, std::string_view parent) {
  // The path must be longer than the parent plus a slash, and the parent must be followed by '/'.
  // For kCollection, ".../collection/login/12" gives 12, while ".../collection/login",
  // ".../collection/loginx/1" and ".../collection/login/1a" give nothing.
  if (!path.starts_with(parent) || path.size() <= parent.size() + 1 || path[parent.size()] != '/') {
    return std::nullopt;
  }
  const std::string rest(path.substr(parent.size() + 1));
  char* end = nullptr;
  const unsigned long number = std::strtoul(rest.c_str(), &end, 10);
  if (*end != '\0' || rest.empty()) return std::nullopt;
  return static_cast<unsigned>(number);
}

// Returns the builder's floating value, which the "@ao" of g_variant_new or GIO's property reply
// takes over.
GVariant* path_array(const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const std::string& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
  return g_variant_builder_end(&builder);
}

// Subset match: every wanted key must be present with the same value, and other keys on the item
// are ignored. An empty `wanted` matches every item; {"account": "a"} matches {"account": "a",
// "service": "s"}.
bool includes(const SecretServiceStandIn::Attributes& item, const SecretServiceStandIn::Attributes& wanted) {
  for (const auto& [key, value] : wanted) {
    auto found = item.find(key);
    if (found == item.end() || found->second != value) return false;
  }
  return true;
}

// Reads an a{ss} dictionary; when a key repeats, the later value overwrites the earlier one.
SecretServiceStandIn::Attributes attributes_of(GVariant* dict) {
  SecretServiceStandIn::Attributes out;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const char* key = nullptr;
  const char* value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[key] = value;
  return out;
}

// Posted onto the loop's own context so the loop is stopped from its thread; G_SOURCE_REMOVE makes
// it run once.
gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

// No set_property handler, so every property in kXml is read-only.
const GDBusInterfaceVTable SecretServiceStandIn::kVtable = {on_call, on_get, nullptr, {}};
// The same three callbacks serve all five registered subtrees; each one tells the levels apart by
// path.
const GDBusSubtreeVTable SecretServiceStandIn::kSubtree = {on_enumerate, on_introspect, on_dispatch, {}};

// Seeded items take numbers from next_item_ in the order given, and their created and modified
// times are both the current second.
SecretServiceStandIn::SecretServiceStandIn(std::vector<Item> items, Answer answer) : answer_(answer) {
  for (Item& item : items) {
    items_[next_item_++] = {std::move(item.attributes),
                            std::move(item.label),
                            std::move(item.secret),
                            "text/plain",
                            now(),
                            now()};
  }
  // Drops libsecret's cached service connection, so its next call looks up whoever owns the name
  // now rather than a service from an earlier test.
  secret_service_disconnect();
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  // Returns once run() has set Serving or Failed. A failure does not throw; owns_name() reports
  // it.
  changed_.wait(lock, [&] { return state_ != State::Starting; });
}

SecretServiceStandIn::~SecretServiceStandIn() {
  // loop_ is set only when run() got the name; otherwise run() has already finished and there is
  // no loop to stop.
  if (loop_) g_main_context_invoke(context_, quit, loop_);
  thread_.join();
  // Disconnects again so the next test's libsecret holds no proxy to this service, which is now
  // gone.
  secret_service_disconnect();
}

bool SecretServiceStandIn::owns_name() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Serving;
}

void SecretServiceStandIn::set_answer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

SecretServiceStandIn::Attributes SecretServiceStandIn::account_attributes(const std::string& account) {
  // The schema's name as platform/secret_store.cpp declares it.
  return {{"xdg:schema", "com.zephlane.desktop.Secret"},
          {"service", platform::kSecretService},
          {"account", account}};
}

// Holds mutex_ because the loop thread may be changing items_ at the same time.
bool SecretServiceStandIn::has_item(const Attributes& attributes) const {
  std::lock_guard lock(mutex_);
  return find(attributes).has_value();
}

// Reads the first item whose attributes include all of `attributes`, so a partial set is enough.
std::optional<std::string> SecretServiceStandIn::secret(const Attributes& attributes) const {
  std::lock_guard lock(mutex_);
  const auto number = find(attributes);
  if (!number) return std::nullopt;
  return items_.at(*number).secret;
}

std::vector<std::string> SecretServiceStandIn::prompts_shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<std::string> SecretServiceStandIn::prompts_dismissed() const {
  std::lock_guard lock(mutex_);
  return dismissed_;
}

// Expects mutex_ to be held by the caller. Returns the first match in items_'s iteration order.
std::optional<unsigned> SecretServiceStandIn::find(const Attributes& attributes) const {
  for (const auto& [number, item] : items_) {
    if (includes(item.attributes, attributes)) return number;
  }
  return std::nullopt;
}

// Also expects mutex_ to be held; service_call and collection_call call it under their lock.
std::vector<unsigned> SecretServiceStandIn::matching(GVariant* attributes) const {
  const Attributes wanted = attributes_of(attributes);
  std::vector<unsigned> out;
  for (const auto& [number, item] : items_) {
    if (includes(item.attributes, wanted)) out.push_back(number);
  }
  return out;
}

// Builds the (oayays) secret struct: the session path, empty parameters, the secret's bytes copied
// into the value, and the content type.
GVariant* SecretServiceStandIn::secret_struct(const Stored& item, const std::string& session) const {
  // A plain session: no parameters, the text as it is.
  return g_variant_new(
      "(o@ay@ays)", session.c_str(), g_variant_new_array(G_VARIANT_TYPE_BYTE, nullptr, 0),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
      item.content_type.c_str());
}

// Static trampoline: GIO passes the instance back as user data, which on_dispatch set to `this`.
void SecretServiceStandIn::on_call(GDBusConnection*, const char*, const char* path, const char* interface,
                                   const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<SecretServiceStandIn*>(self)->call(path, interface, method, parameters, invocation);
}

GVariant* SecretServiceStandIn::on_get(GDBusConnection*, const char*, const char* path, const char* interface,
                                       const char* name, GError** error, gpointer self) {
  return static_cast<SecretServiceStandIn*>(self)->property(path, interface, name, error);
}

// Only the collection lists children, one per item, named by number. Sessions and prompts are
// never listed but can still be reached because of DISPATCH_TO_UNENUMERATED_NODES. The list is
// null-terminated and handed to GIO as a strv.
char** SecretServiceStandIn::on_enumerate(GDBusConnection*, const char*, const char* path,
                                          gpointer self_ptr) {
  auto* self = static_cast<SecretServiceStandIn*>(self_ptr);
  GPtrArray* nodes = g_ptr_array_new();
  if (path == kCollection) {
    std::lock_guard lock(self->mutex_);
    for (const auto& entry : self->items_)
      g_ptr_array_add(nodes, g_strdup(std::to_string(entry.first).c_str()));
  }
  g_ptr_array_add(nodes, nullptr);
  return reinterpret_cast<char**>(g_ptr_array_free(nodes, FALSE));
}

GDBusInterfaceInfo** SecretServiceStandIn::on_introspect(GDBusConnection*, const char*,
                                                         const char* object_path, const char* node,
                                                         gpointer self_ptr) {
  auto* self = static_cast<SecretServiceStandIn*>(self_ptr);
  // GIO names a child by its own path: the subtree is the path without the node.
  std::string_view path = object_path;
  // Example: object_path ".../collection/login/3" with node "3" loses 2 characters and becomes
  // kCollection. std::min keeps the cut within the path.
  if (node) path.remove_suffix(std::min(path.size(), std::string_view(node).size() + 1));
  const char* interface = nullptr;
  // The root and the alias have only themselves; sessions and prompts have only children; the
  // collection has both itself and its items.
  if (path == kRoot) {
    if (!node) interface = kServiceInterface;
  } else if (path == kCollection) {
    interface = node ? kItemInterface : kCollectionInterface;
  } else if (path == kAlias) {
    if (!node) interface = kCollectionInterface;
  } else if (path == kSessions) {
    if (node) interface = kSessionInterface;
  } else if (path == kPrompts) {
    if (node) interface = kPromptInterface;
  }
  // A null answer means the node has no interfaces at this level.
  if (!interface) return nullptr;
  // A null-terminated array of one entry; the extra reference is what the array's holder releases.
  auto** infos = g_new0(GDBusInterfaceInfo*, 2);
  infos[0] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(self->info_, interface));
  return infos;
}

// Every node of every subtree gets the same vtable with `this` as its user data.
const GDBusInterfaceVTable* SecretServiceStandIn::on_dispatch(GDBusConnection*, const char*, const char*,
                                                              const char*, const char*, gpointer* out,
                                                              gpointer self) {
  *out = self;
  return &kVtable;
}

// After `answered` more calls have been served, later calls are queued unanswered. For example,
// with hold_calls_after(2) the first two calls are answered and the third and every later one is
// held.
void SecretServiceStandIn::hold_calls_after(std::size_t answered) {
  std::lock_guard lock(mutex_);
  answers_left_ = answered;
}

// The held calls are served on the loop's context, the same thread that serves all other calls.
void SecretServiceStandIn::release_held() {
  g_main_context_invoke(
      context_,
      [](gpointer self) {
        static_cast<SecretServiceStandIn*>(self)->answer_held();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Lifts the limit so later calls go straight through. The queue is swapped out under the lock,
// then served without it, because each handler takes mutex_ itself and std::mutex cannot be locked
// twice by one thread.
void SecretServiceStandIn::answer_held() {
  std::vector<Held> held;
  {
    std::lock_guard lock(mutex_);
    answers_left_.reset();
    held.swap(held_);
  }
  for (Held& call : held) {
    serve(call.path.c_str(), call.interface.c_str(), call.method.c_str(), call.parameters, call.invocation);
    g_variant_unref(call.parameters);
  }
}

std::size_t SecretServiceStandIn::calls_held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void SecretServiceStandIn::call(const char* path_text, const char* interface, const char* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation) {
  {
    std::lock_guard lock(mutex_);
    // Once anything is held, every later call joins the queue even if the count allows it, so no
    // call overtakes a held one.
    if (answers_left_ && (*answers_left_ == 0 || !held_.empty())) {
      // The parameters get a reference of their own because GIO's reference ends when this handler
      // returns. The invocation stays unanswered until answer_held() or run()'s shutdown.
      held_.push_back({path_text, interface, method, g_variant_ref(parameters), invocation});
      return;
    }
    if (answers_left_) --*answers_left_;
  }
  // Served outside the lock for the same reason answer_held() releases it first.
  serve(path_text, interface, method, parameters, invocation);
}

void SecretServiceStandIn::serve(const char* path_text, const char* interface, const char* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation) {
  const std::string_view path = path_text;
  const std::string_view iface = interface;
  if (iface == kServiceInterface) return service_call(method, parameters, invocation);
  if (iface == kCollectionInterface) return collection_call(method, parameters, invocation);
  if (iface == kItemInterface) {
    // An item path without a valid number is looked up as item 0.
    return item_call(child_number(path, kCollection).value_or(0), method, parameters, invocation);
  }
  if (iface == kPromptInterface) return prompt_call(std::string(path), method, parameters, invocation);
  // Session.Close forgets the session, so later GetSecret, GetSecrets or CreateItem calls naming
  // it get NoSession.
  if (iface == kSessionInterface) {
    std::lock_guard lock(mutex_);
    std::erase(sessions_, std::string(path));
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// The lock covers the whole call, because matching() and the session checks read shared state.
void SecretServiceStandIn::service_call(const char* method_text, GVariant* parameters,
                                        GDBusMethodInvocation* invocation) {
  const std::string_view method = method_text;
  std::lock_guard lock(mutex_);
  if (method == "OpenSession") {
    const char* algorithm = nullptr;
    // A null pointer for the variant skips the client's input argument.
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    // Only plain sessions: libsecret asks for an encrypted one first and falls back on this answer.
    if (std::string_view(algorithm) != "plain") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                 "only plain sessions");
      return;
    }
    // Each plain session gets the next number under kSessions. Its output is an empty string
    // inside a variant, since plain sessions exchange no key.
    sessions_.push_back(child(kSessions, next_session_++));
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), sessions_.back().c_str()));
  } else if (method == "SearchItems") {
    GVariant* wanted = g_variant_get_child_value(parameters, 0);
    std::vector<std::string> found;
    for (unsigned number : matching(wanted)) found.push_back(child(kCollection, number));
    g_variant_unref(wanted);
    // The second array is the locked items, which is always empty because nothing here is ever
    // locked.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ao@ao)", path_array(found), path_array({})));
  } else if (method == "Unlock") {
    // Everything is unlocked already: the objects as they came, and no prompt.
    GVariant* objects = g_variant_get_child_value(parameters, 0);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ao@o)", objects, g_variant_new_object_path("/")));
  } else if (method == "GetSecrets") {
    GVariant* paths = nullptr;
    const char* session = nullptr;
    g_variant_get(parameters, "(@ao&o)", &paths, &session);
    // A secret is read only through an open session; otherwise the whole call fails with
    // NoSession.
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
      g_variant_unref(paths);
      g_dbus_method_invocation_return_dbus_error(invocation, kNoSession, "no such session");
      return;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
    GVariantIter iter;
    g_variant_iter_init(&iter, paths);
    const char* path = nullptr;
    while (g_variant_iter_next(&iter, "&o", &path)) {
      // Paths that are not live items are left out of the result rather than failing the call.
      const auto number = child_number(path, kCollection);
      const auto item = number ? items_.find(*number) : items_.end();
      if (item != items_.end()) {
        g_variant_builder_add(&builder, "{o@(oayays)}", path, secret_struct(item->second, session));
      }
    }
    g_variant_unref(paths);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
  } else if (method == "ReadAlias") {
    const char* alias = nullptr;
    g_variant_get(parameters, "(&s)", &alias);
    // Only the "default" alias exists. Any other alias answers "/", meaning no collection.
    const std::string path = std::string_view(alias) == "default" ? std::string(kCollection) : "/";
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method_text);
  }
}

void SecretServiceStandIn::collection_call(const char* method_text, GVariant* parameters,
                                           GDBusMethodInvocation* invocation) {
  const std::string_view method = method_text;
  std::lock_guard lock(mutex_);
  if (method == "SearchItems") {
    GVariant* wanted = g_variant_get_child_value(parameters, 0);
    std::vector<std::string> found;
    for (unsigned number : matching(wanted)) found.push_back(child(kCollection, number));
    g_variant_unref(wanted);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", path_array(found)));
  } else if (method == "CreateItem") {
    GVariant* properties = nullptr;
    const char* session = nullptr;
    GVariant* value = nullptr;
    const char* content_type = nullptr;
    gboolean replace = FALSE;
    // Unpacks the properties, the secret struct (session, parameters skipped, value, content type)
    // and the replace flag.
    g_variant_get(parameters, "(@a{sv}(&oay@ay&s)b)", &properties, &session, nullptr, &value, &content_type,
                  &replace);
    Stored item;
    item.content_type = content_type;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    // The array data may be null for an empty secret, so the empty literal stands in to give a
    // zero-length secret.
    item.secret.assign(bytes ? bytes : "", size);
    g_variant_unref(value);
    if (GVariant* label =
            g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING)) {
      item.label = g_variant_get_string(label, nullptr);
      g_variant_unref(label);
    }
    if (GVariant* attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes",
                                                      G_VARIANT_TYPE("a{ss}"))) {
      item.attributes = attributes_of(attributes);
      g_variant_unref(attributes);
    }
    g_variant_unref(properties);
    // The session is checked only after every unpacked value has been released, so both paths free
    // the same references.
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
      g_dbus_method_invocation_return_dbus_error(invocation, kNoSession, "no such session");
      return;
    }
    item.modified = now();
    unsigned number = 0;
    // Replacing needs exactly equal attributes, not a subset; if several items match, the last one
    // in iteration order wins. Without replace, a new number is always taken.
    for (auto& [existing, stored] : items_) {
      if (replace && stored.attributes == item.attributes) number = existing;
    }
    // Number 0 stands for "no item to replace". For example, replacing an item equal to item 2
    // keeps number 2 and its created time, and sets modified to now.
    if (number != 0) {
      item.created = items_[number].created;
    } else {
      number = next_item_++;
      item.created = item.modified;
    }
    items_[number] = std::move(item);
    // The second path "/" means no prompt is needed.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(oo)", child(kCollection, number).c_str(), "/"));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method_text);
  }
}

void SecretServiceStandIn::item_call(unsigned number, const char* method_text, GVariant* parameters,
                                     GDBusMethodInvocation* invocation) {
  const std::string_view method = method_text;
  std::lock_guard lock(mutex_);
  const auto item = items_.find(number);
  // The item is checked before the method, so any call on a missing item answers NoSuchObject.
  if (item == items_.end()) {
    g_dbus_method_invocation_return_dbus_error(invocation, kNoSuchObject, "no such item");
  } else if (method == "GetSecret") {
    const char* session = nullptr;
    g_variant_get(parameters, "(&o)", &session);
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
      g_dbus_method_invocation_return_dbus_error(invocation, kNoSession, "no such session");
      return;
    }
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@(oayays))", secret_struct(item->second, session)));
  } else if (method == "Delete") {
    // The deletion waits for the user.
    const std::string prompt = child(kPrompts, next_prompt_++);
    // Nothing is removed yet. The prompt remembers the item number, and the removal happens in
    // prompt_call when the answer is Confirm.
    prompts_[prompt] = {number};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", prompt.c_str()));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method_text);
  }
}

void SecretServiceStandIn::prompt_call(const std::string& path, const char* method_text, GVariant*,
                                       GDBusMethodInvocation* invocation) {
  const std::string_view method = method_text;
  std::optional<bool> dismissed;  // how the prompt completes now, if it does
  {
    std::lock_guard lock(mutex_);
    const auto prompt = prompts_.find(path);
    if (prompt == prompts_.end()) {
      g_dbus_method_invocation_return_dbus_error(invocation, kNoSuchObject, "no such prompt");
      return;
    }
    if (method == "Prompt") {
      // A prompt can be shown once; a second Prompt fails and leaves it pending.
      if (prompt->second.shown) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "shown already");
        return;
      }
      prompt->second.shown = true;
      shown_.push_back(path);
      // Confirm deletes the item and completes the prompt as not dismissed; Dismiss completes it
      // as dismissed. With any other answer `dismissed` stays empty, so the prompt stays pending
      // and no Completed signal is sent.
      if (answer_ == Answer::Confirm) {
        items_.erase(prompt->second.item);
        dismissed = false;
      } else if (answer_ == Answer::Dismiss) {
        dismissed = true;
      }
    } else if (method == "Dismiss") {
      // Dismiss is recorded and ends the prompt whether or not it was shown.
      dismissed_.push_back(path);
      dismissed = true;
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 method_text);
      return;
    }
    // Only completed prompts are forgotten; a pending one can still be dismissed later.
    if (dismissed) prompts_.erase(prompt);
  }
  // The answer first: the client waits for Completed only once its call came back.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (dismissed) complete(path, *dismissed);
}

// Completed goes out from the prompt's path to every listener, with an empty string as its result.
void SecretServiceStandIn::complete(const std::string& prompt, bool dismissed) {
  g_dbus_connection_emit_signal(connection_, nullptr, prompt.c_str(), kPromptInterface, "Completed",
                                g_variant_new("(bv)", dismissed, g_variant_new_string("")), nullptr);
}

// Collection properties are answered alike for the login path and the alias path, because only the
// interface is checked.
GVariant* SecretServiceStandIn::property(const char* path_text, const char* interface, const char* name_text,
                                         GError** error) {
  const std::string_view path = path_text;
  const std::string_view iface = interface;
  const std::string_view name = name_text;
  std::lock_guard lock(mutex_);
  if (iface == kServiceInterface && name == "Collections") {
    return path_array({std::string(kCollection)});
  }
  if (iface == kCollectionInterface) {
    if (name == "Items") {
      std::vector<std::string> paths;
      for (const auto& entry : items_) paths.push_back(child(kCollection, entry.first));
      return path_array(paths);
    }
    if (name == "Label") return g_variant_new_string("Login");
    if (name == "Locked") return g_variant_new_boolean(FALSE);
    // The collection reports fixed times of 0; only items carry real ones.
    if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
  }
  if (iface == kItemInterface) {
    // Item properties find their item by the number at the end of the path; a missing item answers
    // NoSuchObject.
    const auto number = child_number(path, kCollection);
    const auto item = number ? items_.find(*number) : items_.end();
    if (item == items_.end()) {
      g_dbus_error_set_dbus_error(error, kNoSuchObject, "no such item", nullptr);
      return nullptr;
    }
    if (name == "Locked") return g_variant_new_boolean(FALSE);
    if (name == "Label") return g_variant_new_string(item->second.label.c_str());
    if (name == "Created") return g_variant_new_uint64(item->second.created);
    if (name == "Modified") return g_variant_new_uint64(item->second.modified);
    if (name == "Attributes") {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
      for (const auto& [key, value] : item->second.attributes) {
        g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
      }
      return g_variant_builder_end(&builder);
    }
  }
  // Any name not handled above, on any interface, answers UnknownProperty.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name_text);
  return nullptr;
}

// Wakes the constructor, which waits on changed_ for the state to leave Starting.
void SecretServiceStandIn::set_state(State state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  changed_.notify_all();
}

// A new context, pushed as this thread's default, so the connection dispatches every call onto
// this thread's loop.
void SecretServiceStandIn::run() {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A private connection rather than the process's shared session connection, so closing it at the
  // end releases the name and objects without touching any other user of the bus.
  GDBusConnection* connection =
      address ? g_dbus_connection_new_for_address_sync(
                    address,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, nullptr)
              : nullptr;
  g_free(address);
  connection_ = connection;
  // A subtree serves only its own path and its direct children, so each level has one.
  std::vector<guint> subtrees;
  bool registered = connection != nullptr;
  // Registration stops at the first failure, and `registered` going false then leads to
  // State::Failed.
  for (std::string_view path : {kRoot, kCollection, kAlias, kSessions, kPrompts}) {
    if (!registered) break;
    const guint id = g_dbus_connection_register_subtree(connection, std::string(path).c_str(), &kSubtree,
                                                        G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                                        this, nullptr, nullptr);
    registered = id != 0;
    if (registered) subtrees.push_back(id);
  }
  const auto call_bus = [&](const char* method, GVariant* args, const GVariantType* type) {
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE, -1,
                                       nullptr, nullptr);
  };
  bool named = false;
  if (registered) {
    // 4: do not queue; 1 in the answer: now the primary owner.
    if (GVariant* reply = call_bus("RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"))) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      named = code == 1;
      g_variant_unref(reply);
    }
  }
  if (named) {
    // loop_ is written before set_state takes the lock, so the destructor sees it once the
    // constructor's wait has returned.
    loop_ = g_main_loop_new(context_, FALSE);
    set_state(State::Serving);
    g_main_loop_run(loop_);
    // Calls still held when the loop stops are failed, so their clients do not wait forever.
    for (Held& call : held_) {
      g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "gone");
      g_variant_unref(call.parameters);
    }
    held_.clear();
    // Gone from the bus before the next test asks for the service.
    if (GVariant* reply = call_bus("ReleaseName", g_variant_new("(s)", kName), nullptr))
      g_variant_unref(reply);
    g_main_loop_unref(loop_);
  } else {
    set_state(State::Failed);
  }
  // Tear-down follows set-up in reverse: subtrees, then the connection, the interface data and the
  // context.
  for (guint id : subtrees) g_dbus_connection_unregister_subtree(connection, id);
  if (connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  g_dbus_node_info_unref(info_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

}  // namespace zephlane::testing
