// A stand-in for the application's core process in restart tests: it opens the core over a data
// folder (recovering whatever transfers are stored there), resumes the paused ones and runs
// until it is killed. The Google addresses come from the environment as in the application.
#include <unistd.h>

#include <cstdio>

#include "app/app_state.h"
#include "engine/bulk_control.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
    return 2;
  }
  using namespace zephlane;
  CoreOptions options;
  options.data_dir = argv[1];
  options.keep_awake_program.clear();
  const auto state = build_core_state(options);
  requeue_with_status(*state->engine, TransferStatus::Paused);
  std::puts("ready");
  std::fflush(stdout);
  for (;;) ::pause();
}
