/* A stand-in for the desktop's keyring prompter, the window in which the user types the keyring's
 * password, for the locked-keyring tests. It serves prompts on the session bus, prints the bus name
 * it serves them on (gnome-keyring-daemon takes it from GNOME_KEYRING_TEST_PROMPTER), then answers
 * every password prompt with the keyring's password ("unlock") or by cancelling ("decline") until
 * it is killed.
 *   keyring_prompter_stand_in unlock > name-file & */
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* More prompts than any test shows. */
#define ANSWERS 64
/* The blank line with_keyring.sh created the keyring with. */
#define KEYRING_PASSWORD "\n"

int main(int argc, char** argv) {
  if (argc != 2 || (strcmp(argv[1], "unlock") != 0 && strcmp(argv[1], "decline") != 0)) {
    fprintf(stderr, "usage: %s unlock|decline\n", argv[0]);
    return 2;
  }
  const gboolean unlock = strcmp(argv[1], "unlock") == 0;
  const gchar* name = gcr_mock_prompter_start();
  for (int i = 0; i < ANSWERS; ++i) {
    if (unlock) {
      gcr_mock_prompter_expect_password_ok(KEYRING_PASSWORD, NULL);
    } else {
      gcr_mock_prompter_expect_password_cancel();
    }
  }
  printf("%s\n", name);
  fflush(stdout);
  for (;;) pause();
}
