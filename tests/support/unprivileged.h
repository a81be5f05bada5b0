// Permission-denied cases mean nothing as root, which reads everything: suites named
// `...PermissionTest` skip under root in the ordinary run, and their own CTest entry runs them
// again as an unprivileged user (tests/support/run_unprivileged.sh).
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#define ZEPHLANE_SKIP_AS_ROOT()                                                           \
  do {                                                                                    \
    if (::geteuid() == 0) GTEST_SKIP() << "run as an unprivileged user by its own entry"; \
  } while (0)
