// Entry point of the app.
#include <cstdio>
#include <exception>

#include "app/app_state.h"
#include "app/logging.h"
#include "platform/paths.h"

int main() {
  zephlane::log::init_logging();
  auto data_dir = zephlane::platform::app_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "Không xác định được thư mục app_data_dir: no home folder\n");
    return 1;
  }
  try {
    auto state = zephlane::build_core_state({.data_dir = *data_dir});
    zephlane::log::info("zephlane_lib::app", "core ready", {{"data_dir", state->data_dir.string()}});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
    return 1;
  }
  return 0;
}
