/* A stand-in for the desktop's keyring prompter, the window in which the user types the keyring's
 * password, for the locked-keyring tests. It serves prompts on the session bus, prints the bus name
 * it serves them on (gnome-keyring-daemon takes it from GNOME_KEYRING_TEST_PROMPTER), then answers
 * every password prompt with the keyring's password ("unlock") or by cancelling ("decline") until
 * it is killed. With a RECORD file it also appends a line there for each prompt shown, in the
 * order the bus carried them, so a test can tell that none was.
 *   keyring_prompter_stand_in unlock [RECORD] > name-file & */
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* More prompts than any test shows. */
#define ANSWERS 64
/* The blank line with_keyring.sh created the keyring with. */
#define KEYRING_PASSWORD "\n"

static FILE* record;

/* Sees every call that shows a prompt. A monitor may send nothing, so every message is dropped
 * before GDBus could answer a call addressed to another. */
static GDBusMessage* record_prompt(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                   gpointer data) {
  (void)connection;
  (void)data;
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      g_strcmp0(g_dbus_message_get_member(message), "PerformPrompt") == 0) {
    fprintf(record, "prompt\n");
    fflush(record);
  }
  g_object_unref(message);
  return NULL;
}

/* A connection of its own that the bus hands every prompt call to, as it does to dbus-monitor. */
static void watch_prompts(void) {
  GError* error = NULL;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, NULL, &error);
  GDBusConnection* monitor =
      address ? g_dbus_connection_new_for_address_sync(address,
                                                       G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
                                                       NULL, NULL, &error)
              : NULL;
  g_free(address);
  const gchar* rules[] = {
      "type='method_call',interface='org.gnome.keyring.internal.Prompter',"
      "member='PerformPrompt'",
      NULL};
  GVariant* reply =
      monitor ? g_dbus_connection_call_sync(monitor, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                            g_variant_new("(^asu)", rules, 0u), NULL, G_DBUS_CALL_FLAGS_NONE,
                                            -1, NULL, &error)
              : NULL;
  if (!reply) {
    fprintf(stderr, "cannot watch the prompts: %s\n", error ? error->message : "no bus");
    _exit(1);
  }
  g_variant_unref(reply);
  g_dbus_connection_add_filter(monitor, record_prompt, NULL, NULL);
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (strcmp(argv[1], "unlock") != 0 && strcmp(argv[1], "decline") != 0)) {
    fprintf(stderr, "usage: %s unlock|decline [RECORD]\n", argv[0]);
    return 2;
  }
  if (argc == 3) {
    record = fopen(argv[2], "a");
    if (!record) {
      perror(argv[2]);
      return 1;
    }
    watch_prompts();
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
