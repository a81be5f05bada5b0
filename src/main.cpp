// Entry point of the app: everything happens in the shell's run(). The version, the update
// endpoint and the key that release packages are signed with are build settings.
#include "shell/run.h"

#if !defined(ZEPHLANE_VERSION) || !defined(ZEPHLANE_UPDATE_ENDPOINT) || !defined(ZEPHLANE_UPDATE_PUBLIC_KEY)
#error "the version and the update settings come from the build"
#endif

int main(int argc, char** argv) {
  return zephlane::shell::run(argc, argv,
                              {ZEPHLANE_VERSION, {ZEPHLANE_UPDATE_ENDPOINT, ZEPHLANE_UPDATE_PUBLIC_KEY}});
}
