/* A program an update carries in the tests. What it does when the updater probes it is written
 * into a copy of its own bytes (testing::probe_stand_in), so each case is a file of its own, as a
 * release is, and needs no argument or environment from the test:
 *   print <text>           answers the probe flag with <text> on standard output
 *   print-if-clean <text>  the same, but names the first variable of its environment that does
 *                          not steer the dynamic loader instead, and its working folder if not /
 *   exit <n>               says so on standard error and exits with status n
 *   hang                   never exits
 *   abort                  ends by a signal */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

/* The marker appears in the file once, right before the behaviour that replaces "print 0.3.0". */
#define MARKER "ZEPHLANE-PROBE-STAND-IN:"
static volatile const char behaviour[128] = MARKER "print 0.3.0";

int main(int argc, char** argv) {
  char what[sizeof behaviour];
  for (size_t i = 0; i < sizeof what; ++i) what[i] = behaviour[i];
  what[sizeof what - 1] = '\0';
  const char* mode = what + sizeof MARKER - 1;
  const char* argument = strchr(mode, ' ') ? strchr(mode, ' ') + 1 : "";

  if (argc != 2 || strcmp(argv[1], "--version") != 0) {
    fprintf(stderr, "probed without the version flag\n");
    return 64;
  }
  if (strncmp(mode, "print-if-clean ", 15) == 0) {
    for (char** entry = environ; *entry; ++entry) {
      if (strncmp(*entry, "LD_BIND_NOW=", 12) != 0 && strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0) {
        printf("environment holds %s\n", *entry);
        return 0;
      }
    }
    char folder[4096];
    if (!getcwd(folder, sizeof folder) || strcmp(folder, "/") != 0) {
      printf("working folder %s\n", folder);
      return 0;
    }
    printf("%s\n", argument);
    return 0;
  }
  if (strncmp(mode, "print ", 6) == 0) {
    printf("%s\n", argument);
    return 0;
  }
  if (strncmp(mode, "exit ", 5) == 0) {
    fprintf(stderr, "starting\nthe stand-in gives up\n");
    return atoi(argument);
  }
  if (strcmp(mode, "hang") == 0) {
    for (;;) pause();
  }
  if (strcmp(mode, "abort") == 0) abort();
  fprintf(stderr, "unknown behaviour %s\n", mode);
  return 65;
}
