// A stand-in Secret Service for the end-to-end tests: the keyring of the core's tests
// (tests/support/secret_service_stand_in.h) as a process of its own on the session bus. Given a
// number, it answers that many method calls and then holds every later one unanswered, as a keyring
// waiting on a dialog nobody answers does. Prints "READY" once the name is owned; ends when its
// standard input closes.
//
//   secret_service_stand_in [ANSWERED_CALLS]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/secret_service_stand_in.h"

int main(int argc, char** argv) {
  zephlane::testing::SecretServiceStandIn keyring;
  if (!keyring.owns_name()) {
    std::fprintf(stderr, "secret_service_stand_in: the name is taken\n");
    return 1;
  }
  if (argc > 1) keyring.hold_calls_after(std::strtoul(argv[1], nullptr, 10));
  std::printf("READY\n");
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
