// MainWindow: the window "main" with the one web view that shows the page. It serves the
// embedded page over the "zephlane" URI scheme, keeps the page on its own origin (web links go
// to the system browser), receives the page's messages on the "zephlane" script message
// handler and hands them to its hooks (only its own page's top frame can stamp a message as its
// own: see SenderStamp), serves the desktop's UI font to it as web fonts (see desktop_font.h),
// delivers back-end events once the page is ready, turns
// files dropped on the window into "shell:drag-drop" events, and asks its hooks what a close
// request does (hide to the tray or close).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/event_sink.h"
#include "shell/app_context.h"
#include "shell/bridge_message.h"
#include "shell/close_policy.h"
#include "shell/desktop_font_lookup.h"
#include "shell/event_queue.h"
#include "shell/pending_reply_gtk.h"
#include "shell/sender_stamp.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace zephlane::shell {

struct MainWindowHooks {
  // A message, with the address the view shows; an empty address when the message does not
  // come from the app's own page in the view's top frame.
  std::function<void(std::string_view page_uri, std::string_view text, std::shared_ptr<Reply>)> on_message;
  // What a close request of the window does now.
  std::function<CloseAction()> on_close_request;
};

class MainWindow {
 public:
  // `webkit_dir` holds the page's persistent web data (local storage) and cache. With
  // `automation`, WebKitWebDriver may drive the view. Without `gpu_rendering` the page is drawn
  // without GL.
  MainWindow(GtkApplication* app, const AppContext& context, const std::filesystem::path& webkit_dir,
             bool automation, bool gpu_rendering, MainWindowHooks hooks);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The sink the core emits into; it outlives the window and drops events once it is gone.
  std::shared_ptr<EventSink> event_sink() const;

  void load_page();
  // Show, unminimise, focus.
  void present();
  void mark_page_ready();

  GtkWindow* window() const;  // nullptr once destroyed
  WebKitWebView* view() const { return view_; }

 private:
  class Sink;
  struct DropState;

  // Answers a request for one of the font's faces once the lookup is done.
  void serve_font(WebKitURISchemeRequest* request, std::string_view path);
  void deliver(std::string envelope);
  void emit_drag(const char* type, int x, int y);
  void on_destroyed();

  friend struct MainWindowSignals;  // the GTK and WebKit signal handlers

  const AppContext& context_;
  MainWindowHooks hooks_;
  bool automation_;
  SenderStamp stamp_;
  GtkWidget* window_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  EventQueue queue_;
  std::shared_ptr<Sink> sink_;
  std::unique_ptr<DropState> drop_;
  std::unique_ptr<DesktopFontLookup> fonts_;
};

}  // namespace zephlane::shell
