// A stand-in file manager for the end-to-end tests: a small GTK window that offers the files named
// on its command line as a drag (text/uri-list, copy), the way a file manager's icon view does.
// A test presses the pointer on it with xdotool and moves it onto the app's window, so the app
// sees an ordinary drag from another client over XDND and its own drop handlers run unchanged;
// nothing in the app is there for the tests. It places itself at the given screen position
// (no window manager runs under Xvfb), prints "READY <window id>" once mapped, and prints
// "END <dropped|failed>" when each drag is over.
//
//   drag_source X Y FILE...
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
  std::vector<gchar*> list;
  for (auto& uri : uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  std::printf("END failed\n");
  std::fflush(stdout);
  return TRUE;  // no snap-back animation
}

void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer) {
  // A drop the target accepted has a destination window and no failure was reported before.
  if (gdk_drag_context_get_dest_window(context) && gdk_drag_drop_succeeded(context)) {
    std::printf("END dropped\n");
    std::fflush(stdout);
  }
}

void on_map(GtkWidget* window, GdkEvent*, gpointer) {
#ifdef GDK_WINDOWING_X11
  unsigned long id = GDK_WINDOW_XID(gtk_widget_get_window(window));
#else
  unsigned long id = 0;
#endif
  std::printf("READY %lu\n", id);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: drag_source X Y FILE...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
      return 2;
    }
    uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);

  // The whole window is the drag handle.
  GtkWidget* handle = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(handle), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), handle);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(handle, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(handle, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(handle, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(handle, "drag-end", G_CALLBACK(on_drag_end), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
