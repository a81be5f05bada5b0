// Entry point of the app: everything happens in the shell's run().
#include "shell/run.h"

int main(int argc, char** argv) {
  return zephlane::shell::run(argc, argv);
}
