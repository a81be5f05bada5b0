// Variables the app sets in its own environment for its own libraries (GTK, WebKit), which the
// programs it starts must not inherit: a browser started for sign-in often stays the person's
// browser for the session. Every launcher of other programs starts them through this record;
// a value the user had set before the app started is the user's and is passed on as it came.
//
//   platform::set_own_variable("GDK_GL", "disable");  // at start, before any thread
//   GAppLaunchContext* context = platform::launch_context();  // for GIO's launches
//   platform::ChildEnvironment env;  // posix_spawn(..., env.get()) for spawned helpers
#pragma once

#include <string>
#include <vector>

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace zephlane::platform {

// Sets `name` to `value` and notes it as the app's own, unless the environment holds `name`
// already: then the user's value stays and nothing is noted. Call while this is the only thread.
void set_own_variable(const char* name, const char* value);

// The names noted by set_own_variable.
std::vector<std::string> own_variables();

// Forgets the noted names (the values stay in the environment); for tests.
void forget_own_variables();

// A new launch context (the caller unrefs it) whose programs start without the app's own
// variables.
GAppLaunchContext* launch_context();

// This process's environment without the app's own variables, for spawning a child.
class ChildEnvironment {
 public:
  ChildEnvironment();
  // A null-terminated array that lives as long as this object.
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace zephlane::platform
