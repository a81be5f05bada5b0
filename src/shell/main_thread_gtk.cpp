/*
 * Posts a heap-held callable as a one-shot GLib idle source at default priority.
 */
#include "shell/main_thread_gtk.h"

#include <glib.h>

namespace zephlane::shell {

void post_to_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zephlane::shell
