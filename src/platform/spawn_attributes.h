// Spawn attributes for a child that starts with default signal handling and nothing blocked,
// whatever this process has set up for its own signals. The caller destroys them.
//
//   posix_spawnattr_t attr;
//   init_spawn_attributes(attr, POSIX_SPAWN_SETPGROUP);  // any flags of its own beside
//   posix_spawn(&pid, path, &actions, &attr, argv, envp);
//   posix_spawnattr_destroy(&attr);
#pragma once

#include <signal.h>
#include <spawn.h>

namespace zephlane::platform {

inline void init_spawn_attributes(posix_spawnattr_t& attr, short extra_flags = 0) {
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

}  // namespace zephlane::platform
