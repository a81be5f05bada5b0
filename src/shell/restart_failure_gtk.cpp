/*
 * Shows the restart-failure text in a blocking modal error dialog that has no parent window.
 */
#include "shell/restart_failure_gtk.h"

#include <gtk/gtk.h>

#include "shell/restart_failure.h"

namespace zephlane::shell {

void show_restart_failure(const std::string& detail) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "%s", kRestartFailureTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Zephlane");
  gtk_dialog_run(GTK_DIALOG(dialog));
  // Pending events are drained afterwards so the dialog leaves the screen before the caller exits
  // or relaunches.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace zephlane::shell
