// One local folder listed the way the page lists it: list_local_files through core_commands() and
// the dispatcher, the answer waited for and turned into the JSON text the shell sends back.
// Prints one line per run: seconds, entries, bytes of answer text. bench/listing_bench.py runs
// it beside `ls -la` of the same folder.
//
//   listing_bench FOLDER [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "core_bench_support.h"
#include "shell/bridge_message.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  // The listing reads no application state.
  zephlane::Dispatcher dispatcher(std::make_shared<zephlane::AppState>(), zephlane::core_commands());
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const zephlane::CommandReply reply =
        bench::call(dispatcher, "list_local_files", {{"path", folder}, {"showHidden", true}});
    if (!reply.ok) {
      std::fprintf(stderr, "listing failed: %s\n", bench::reply_text(reply).c_str());
      return 1;
    }
    const std::string text = zephlane::shell::ok_reply(reply.value);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %zu %zu\n", took.count(), reply.value["entries"].size(), text.size());
    std::fflush(stdout);
  }
  return 0;
}
