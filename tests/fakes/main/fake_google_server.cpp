// The fake Google server as its own process, for tests that run the app out of process.
// Prints "PORT <n> CA <ca.pem>" once it listens, then serves until SIGTERM or SIGINT, or until
// its standard input (a pipe or terminal) ends, so it dies with the process that started it.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "fakes/fake_google.h"

namespace {

bool stdin_can_end() {
  // /dev/null or a closed stdin (as under CI) would end at once; only a pipe or terminal counts.
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(STDIN_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
  zephlane::fakes::FakeGoogleOptions options;
  options.control_api = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
      return 2;
    }
  }

  // Blocked before any thread starts, so every thread inherits it and sigwait below gets them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    zephlane::fakes::FakeGoogle fake(options);
    std::printf("PORT %d CA %s\n", fake.port(), zephlane::fakes::TestPki::get().ca_file().c_str());
    std::fflush(stdout);

    if (stdin_can_end()) {
      std::thread([] {
        char buf[4096];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        kill(getpid(), SIGTERM);
      }).detach();
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_google_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
