#include "shell/main_window_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"
#include "platform/desktop_notification.h"
#include "platform/own_environment.h"
#include "shell/main_thread_gtk.h"

namespace zephlane::shell {
namespace {

// The page's text is in the desktop's own UI font: WebKit's sans-serif becomes GTK's font where
// fontconfig has it, and the faces served to the page as web fonts are that family's. Naming the family in
// the page (system-ui) instead would have WebKitGTK ask fontconfig for one the desktop may not have.
std::string gtk_font_family() {
  gchar* font_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &font_name, nullptr);
  if (!font_name) return {};
  PangoFontDescription* font = pango_font_description_from_string(font_name);
  const char* family = pango_font_description_get_family(font);
  std::string found = family ? family : "";
  pango_font_description_free(font);
  g_free(font_name);
  return found;
}

constexpr const char* kLogTarget = "zephlane_lib::shell::window";
constexpr const char* kHandlerName = "zephlane";

GdkPixbuf* pixbuf_from_png(std::string_view png) {
  if (png.empty()) return nullptr;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

// A scheme response over `body` with its status and type; the caller adds headers and finishes the
// request with it.
WebKitURISchemeResponse* body_response(GBytes* body, guint status, const char* reason,
                                       const char* content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  g_object_unref(stream);  // the response keeps it
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  return response;
}

void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view kBody = "404 Not Found";
  GBytes* bytes = g_bytes_new_static(kBody.data(), kBody.size());
  WebKitURISchemeResponse* response = body_response(bytes, 404, "Not Found", "text/plain");
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers with the font file, or not found: the page then draws in its fallback.
void finish_with_font(WebKitURISchemeRequest* request, const std::string& file,
                      const std::string& content_type) {
  GMappedFile* mapped = g_mapped_file_new(file.c_str(), FALSE, nullptr);
  if (!mapped) {
    finish_not_found(request);
    return;
  }
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  WebKitURISchemeResponse* response = body_response(bytes, 200, "OK", content_type.c_str());
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void open_externally(const std::string& uri) {
  GAppLaunchContext* launch = platform::launch_context();
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), launch, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          log::warn(kLogTarget, "cannot open address", {{"uri", *uri}, {"error", error->message}});
          g_error_free(error);
        }
      },
      new std::string(uri));
  g_object_unref(launch);
}

bool is_external_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;  // a drag inside the page stays the page's
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

// Safe from any thread: envelopes wait in order under a lock until one main-loop pass
// hands them all to the window.
class MainWindow::Sink final : public EventSink, public std::enable_shared_from_this<Sink> {
 public:
  explicit Sink(MainWindow* window) : window_(window) {}

  void emit(const std::string& event, const Json& payload) override {
    std::string envelope = event_envelope(event, payload);
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(envelope));
    if (scheduled_) return;
    scheduled_ = true;
    post_to_main([self = shared_from_this()] { self->drain(); });
  }

  void detach() { window_ = nullptr; }

 private:
  void drain() {
    std::vector<std::string> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
      scheduled_ = false;
    }
    for (auto& envelope : batch) {
      if (window_) window_->deliver(std::move(envelope));
    }
  }

  MainWindow* window_;  // main thread only
  std::mutex mutex_;
  std::vector<std::string> pending_;
  bool scheduled_ = false;
};

// One drag of files from outside: its paths arrive asynchronously after the first motion.
struct MainWindow::DropState {
  GdkDragContext* context = nullptr;
  std::vector<std::string> paths;
  bool have_paths = false;
  bool drop_pending = false;
  int x = 0, y = 0;
  guint32 drop_time = 0;
  guint leave_source = 0;

  void clear() {
    if (leave_source) g_source_remove(leave_source);
    leave_source = 0;
    if (context) g_object_unref(context);
    context = nullptr;
    paths.clear();
    have_paths = drop_pending = false;
  }
};

// The signal handlers, with the signatures GTK and WebKit call them with.
struct MainWindowSignals {
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_view_close(WebKitWebView*, gpointer data);
  static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data);
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer data);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint, gpointer data);
};

MainWindow::MainWindow(GtkApplication* app, const AppContext& context,
                       const std::filesystem::path& webkit_dir, bool automation, bool gpu_rendering,
                       MainWindowHooks hooks)
    : context_(context),
      hooks_(std::move(hooks)),
      automation_(automation),
      sink_(std::make_shared<Sink>(this)),
      drop_(std::make_unique<DropState>()) {
  const WindowConfig& config = context.window;
  window_ = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  if (GdkPixbuf* icon = pixbuf_from_png(context.default_icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  std::string data_dir = webkit_dir.string();
  std::string cache_dir = (webkit_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(MainWindowSignals::on_automation_started),
                     this);
  }
  g_signal_connect(web_context_, "initialize-notification-permissions",
                   G_CALLBACK(MainWindowSignals::on_initialize_notification_permissions), this);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(),
                                         MainWindowSignals::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::zephlane",
                   G_CALLBACK(MainWindowSignals::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  {
    // The handler is there in every frame of every page the manager serves; the stamp only in
    // the top frame of the app's own origin.
    std::vector<std::string> patterns{std::string(kAppOrigin) + "/*"};
    if (context.origins.dev_server) patterns.push_back(std::string(kDevServerOrigin) + "/*");
    std::vector<const char*> allow;
    for (const auto& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    WebKitUserScript* stamp =
        webkit_user_script_new(stamp_.top_frame_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content, stamp);
    webkit_user_script_unref(stamp);
  }
  if (!gpu_rendering) {
    // Tells the style sheet that blurred shadows are redrawn on the CPU at every repaint, so it
    // can draw its card shadows the cheap way. Runs once the root element exists.
    WebKitUserScript* mark = webkit_user_script_new(
        "document.documentElement.dataset.drawing = 'cpu';", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, mark);
    webkit_user_script_unref(mark);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Sharing copies a link after awaiting the back end's answer, when the click's user gesture
  // has expired; only our own page runs in this view (navigation elsewhere is refused).
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  fonts_ = std::make_unique<DesktopFontLookup>(
      [gtk_family = gtk_font_family(),
       webkit_family = std::string(webkit_settings_get_sans_serif_font_family(settings))] {
        return find_desktop_font(gtk_family, webkit_family);
      },
      post_to_main);
  // Asked first, so the page's fallback is set before its font requests are answered.
  fonts_->when_found([this](const DesktopFont& font) {
    if (view_ && font.sans_serif) {
      webkit_settings_set_sans_serif_font_family(webkit_web_view_get_settings(view_),
                                                 font.sans_serif->c_str());
    }
  });
  // Without a GPU, "hardware" acceleration is GL emulated on the CPU: slower than WebKit's own
  // CPU drawing, and the first frame sometimes stalls for seconds.
  if (!gpu_rendering) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    log::debug(kLogTarget, "no GPU render node: the page is drawn without GL");
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(MainWindowSignals::on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(MainWindowSignals::on_permission_request), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(MainWindowSignals::on_show_notification), this);
  // "run-file-chooser" stays WebKit's: an <input type=file> opens the GTK chooser over this
  // window. Under automation WebKit hands the chooser to the driver instead (Element Send Keys).
  g_signal_connect(view_, "load-changed", G_CALLBACK(MainWindowSignals::on_load_changed), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(MainWindowSignals::on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(MainWindowSignals::on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(MainWindowSignals::on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(MainWindowSignals::on_drag_data_received), this);
  if (automation_) g_signal_connect(view_, "close", G_CALLBACK(MainWindowSignals::on_view_close), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(MainWindowSignals::on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(MainWindowSignals::on_destroy), this);
}

MainWindow::~MainWindow() {
  sink_->detach();
  drop_->clear();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  if (web_context_) {
    g_signal_handlers_disconnect_by_data(web_context_, this);
    g_object_unref(web_context_);
  }
}

std::shared_ptr<EventSink> MainWindow::event_sink() const {
  return sink_;
}

GtkWindow* MainWindow::window() const {
  return window_ ? GTK_WINDOW(window_) : nullptr;
}

void MainWindow::load_page() {
  if (view_) webkit_web_view_load_uri(view_, std::string(context_.start_uri()).c_str());
}

void MainWindow::present() {
  if (!window_) return;
  gtk_widget_show_all(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::mark_page_ready() {
  // The page sends this from its first frame after mounting; the start-up benchmark reads the line.
  log::info(kLogTarget, "page ready");
  for (auto& envelope : queue_.mark_ready()) {
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, dispatch_script(envelope).c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
}

void MainWindow::serve_font(WebKitURISchemeRequest* request, std::string_view path) {
  // The lookup is done long before the page asks, but not while fontconfig rebuilds its cache;
  // the request then waits for it, and the main loop does not.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                               [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  fonts_->when_found([held, bold = path == kFontBoldPath](const DesktopFont& font) {
    if (!font.faces) {
      finish_not_found(held.get());
      return;
    }
    finish_with_font(held.get(), bold ? font.faces->bold : font.faces->regular, font.faces->content_type);
  });
}

void MainWindow::deliver(std::string envelope) {
  auto now = queue_.push(std::move(envelope));
  if (now && view_) {
    webkit_web_view_evaluate_javascript(view_, dispatch_script(*now).c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

void MainWindow::emit_drag(const char* type, int x, int y) {
  Json payload = Json::object();
  payload["type"] = type;
  payload["paths"] = drop_->paths;
  payload["position"] = Json{{"x", x}, {"y", y}};
  deliver(event_envelope("shell:drag-drop", payload));
}

void MainWindow::on_destroyed() {
  sink_->detach();
  drop_->clear();
  window_ = nullptr;
  view_ = nullptr;
}

void MainWindowSignals::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  const bool own = OriginPolicy{}.is_page_origin(uri);
  if (own && (path == kFontRegularPath || path == kFontBoldPath)) {
    self->serve_font(request, path);
    return;
  }
  const Asset* asset = own ? find_asset(self->context_.assets, path) : nullptr;
  if (!asset) {
    log::debug(kLogTarget, "no such asset", {{"uri", std::string(uri)}});
    finish_not_found(request);
    return;
  }

  GBytes* bytes = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
  WebKitURISchemeResponse* response =
      body_response(bytes, 200, "OK", std::string(asset->content_type).c_str());
  g_bytes_unref(bytes);
  std::string policy = self->context_.content_policy_for(asset->path);
  if (!policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void MainWindowSignals::on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Granted up front to our own page, so it needs no prompt that nobody would answer.
  WebKitSecurityOrigin* own =
      webkit_security_origin_new_for_uri(std::string(self->context_.start_uri()).c_str());
  GList* allowed = g_list_append(nullptr, own);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(own);
}

gboolean MainWindowSignals::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                                  gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // Our own page may show desktop notifications (the queue-finished one); every other
  // permission, and any other page, is refused.
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && uri &&
      self->context_.origins.is_page_origin(uri)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The web view's own sender asks the service for its capabilities once, allowing it 20 ms, and
// drops every notification of the process when that answer is late: a notification daemon that
// the bus starts on demand never got one. Ours waits for the daemon.
gboolean MainWindowSignals::on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                                 gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto text = [](const char* value) { return std::string(value ? value : ""); };
  platform::show_desktop_notification({self->context_.product_name, self->context_.identifier,
                                       text(webkit_notification_get_title(notification)),
                                       text(webkit_notification_get_body(notification))});
  return TRUE;
}

gboolean MainWindowSignals::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto verdict = self->context_.origins.navigation(uri);
  if (verdict == OriginPolicy::Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (verdict == OriginPolicy::Navigation::OpenExternally) {
    open_externally(uri);
  } else if (verdict == OriginPolicy::Navigation::Refuse) {
    log::warn(kLogTarget, "navigation refused", {{"uri", uri}});
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void MainWindowSignals::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document cannot have said ready yet: queue until it does.
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED)
    static_cast<MainWindow*>(data)->queue_.reset();
}

gboolean MainWindowSignals::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                              WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto pending = PendingReply::create(reply, jsc_value_get_context(value));
  const char* page = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  const std::string_view whole = text ? text : "";
  // Unstamped: another frame or page sent it, whatever the view shows; the bridge refuses it.
  if (auto own = self->stamp_.unstamp(whole)) {
    self->hooks_.on_message(page ? page : "", *own, std::move(pending));
  } else {
    self->hooks_.on_message("", whole, std::move(pending));
  }
  g_free(text);
  return TRUE;
}

gboolean MainWindowSignals::on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  switch (self->hooks_.on_close_request()) {
    case CloseAction::Close:
      return FALSE;
    case CloseAction::Hide:
      gtk_widget_hide(widget);
      return TRUE;
  }
  return TRUE;
}

void MainWindowSignals::on_destroy(GtkWidget*, gpointer data) {
  static_cast<MainWindow*>(data)->on_destroyed();
}

// The driver closed its browsing context: the window goes (not to the tray), so the app ends.
void MainWindowSignals::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->window_) gtk_widget_destroy(self->window_);
}

void MainWindowSignals::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                              gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(MainWindowSignals::on_create_web_view), self);
}

WebKitWebView* MainWindowSignals::on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->window_) gtk_window_present(GTK_WINDOW(self->window_));
  return self->view_;
}

gboolean MainWindowSignals::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                           guint time, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  MainWindow::DropState& drop = *self->drop_;
  if (context != drop.context) {
    if (!is_external_file_drag(context)) return FALSE;
    drop.clear();
    drop.context = GDK_DRAG_CONTEXT(g_object_ref(context));
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  } else if (drop.leave_source) {
    g_source_remove(drop.leave_source);
    drop.leave_source = 0;
  }
  drop.x = x;
  drop.y = y;
  if (drop.have_paths) self->emit_drag("over", x, y);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void MainWindowSignals::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                              GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  MainWindow::DropState& drop = *self->drop_;
  if (context != drop.context) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (drop.have_paths) return;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        drop.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  drop.have_paths = true;
  self->emit_drag("enter", drop.x, drop.y);
  if (drop.drop_pending) {
    self->emit_drag("drop", drop.x, drop.y);
    gtk_drag_finish(context, TRUE, FALSE, drop.drop_time);
    drop.clear();
  }
}

// GTK sends a leave just before every drop, so a leave only counts once the drop did not follow.
void MainWindowSignals::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  MainWindow::DropState& drop = *self->drop_;
  if (context != drop.context) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (drop.leave_source) return;
  drop.leave_source = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<MainWindow*>(data);
        self->drop_->leave_source = 0;
        if (self->drop_->have_paths) self->emit_drag("leave", self->drop_->x, self->drop_->y);
        self->drop_->clear();
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean MainWindowSignals::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                         gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  MainWindow::DropState& drop = *self->drop_;
  if (context != drop.context) return FALSE;
  if (drop.leave_source) {
    g_source_remove(drop.leave_source);
    drop.leave_source = 0;
  }
  drop.x = x;
  drop.y = y;
  if (!drop.have_paths) {
    drop.drop_pending = true;
    drop.drop_time = time;
    return TRUE;
  }
  self->emit_drag("drop", x, y);
  gtk_drag_finish(context, TRUE, FALSE, time);
  drop.clear();
  return TRUE;
}

}  // namespace zephlane::shell
