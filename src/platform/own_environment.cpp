/*
 * Keeps a list of the variable names the process set for itself, guarded by a mutex, and strips
 * those names from the environments handed to child programs. set_own_variable writes and records
 * a name only when the environment lacked it. launch_context and ChildEnvironment each read the
 * list once, when they are made, so a name recorded later stays in one made earlier.
 */
#include "platform/own_environment.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace zephlane::platform {
namespace {

// Function-local statics are built on first use, so the lock and the list exist before any caller
// reaches them, whatever order static initialisation runs in.
std::mutex& record_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& record() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A value already present, even an empty one, belongs to the user: it is neither overwritten nor
  // recorded.
  if (std::getenv(name)) return;
  ::setenv(name, value, 1);
  std::lock_guard lock(record_mutex());
  if (std::find(record().begin(), record().end(), name) == record().end()) record().emplace_back(name);
}

std::vector<std::string> own_variables() {
  std::lock_guard lock(record_mutex());
  return record();
}

void forget_own_variables() {
  std::lock_guard lock(record_mutex());
  record().clear();
}

GAppLaunchContext* launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : own_variables()) g_app_launch_context_unsetenv(context, name.c_str());
  return context;
}

ChildEnvironment::ChildEnvironment() {
  const std::vector<std::string> own = own_variables();
  // An entry's name is its text up to the first '='; an entry with no '=' counts whole as its
  // name.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(own.begin(), own.end(), name) == own.end()) entries_.emplace_back(text);
  }
  // Pointers are taken only after entries_ is complete, since growing that vector can move the
  // strings' character buffers.
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace zephlane::platform
