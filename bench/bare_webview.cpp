// The yardstick of the page-ready benchmark: a bare GTK window with one WebKitGTK view that
// shows a static page, and nothing else (no custom scheme, no bridge, no core). The page asks
// for an animation frame once it has loaded and posts a script message from it; on that
// message the program prints "first frame <monotonic ms>" and quits. bench/page_ready.py
// measures from spawning it to that line. With --stay it keeps running after the line, so
// bench/page_memory.py can read the memory of the window at rest. With --page FILE it shows that
// HTML file instead; such a page may post a text to the "result" handler, which the program
// prints as "result <text>" before it quits (bench/busy_view.py runs its frame probe that way).
// With --no-gl it draws as Zephlane does on a machine without a GPU render node: no hardware
// acceleration, no DMA-buffer renderer and no GL in GDK, so the benchmarks compare like with like
// there.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool stay = false;

constexpr const char* kPage = R"html(<!doctype html>
<html lang="vi">
<head><meta charset="utf-8"><title>Zephlane</title>
<style>body{font-family:sans-serif;margin:0;display:grid;place-items:center;height:100vh}</style></head>
<body><main><h1>Zephlane</h1><p>Google Drive Ziror Transfer</p></main>
<script>requestAnimationFrame(() => window.webkit.messageHandlers.bench.postMessage("frame"));</script>
</body>
</html>)html";

double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The message's value is not needed, so the handler takes it untyped.
void on_frame(WebKitUserContentManager*, gpointer, gpointer) {
  std::printf("first frame %.3f\n", monotonic_ms());
  std::fflush(stdout);
  if (!stay) gtk_main_quit();
}

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  std::printf("result %s\n", text);
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  const char* page_file = nullptr;
  bool no_gl = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stay") == 0) stay = true;
    if (std::strcmp(argv[i], "--no-gl") == 0) no_gl = true;
    if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) page_file = argv[++i];
  }
  if (no_gl) {  // before GTK and WebKit start
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1220, 790);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_frame), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::result", G_CALLBACK(on_result), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "result");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  if (no_gl) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  if (page_file) {
    GFile* file = g_file_new_for_commandline_arg(page_file);
    gchar* uri = g_file_get_uri(file);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    g_object_unref(file);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  }
  gtk_widget_show_all(window);

  gtk_main();
  return 0;
}
