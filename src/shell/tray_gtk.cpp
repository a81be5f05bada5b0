/*
 * Shows the tray as a GtkStatusIcon whose signal handlers all carry this object as user data.
 * Tooltip changes from any thread go through post_tooltip to the main thread. There they pass the
 * throttle, and a one-shot GLib timeout delivers a waiting text. The destructor removes that
 * timeout and disconnects the handlers before releasing the GTK objects.
 */
#include "shell/tray_gtk.h"

#include <gtk/gtk.h>

#include "shell/main_thread_gtk.h"

// GtkStatusIcon is deprecated in GTK 3 but remains its only tray icon; there is no other.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace zephlane::shell {

std::shared_ptr<StatusIconTray> StatusIconTray::create(std::string_view icon_png, TrayMenuHooks hooks) {
  // The constructor is private, so make_shared cannot reach it. The object must live in a
  // shared_ptr for weak_from_this() to work.
  return std::shared_ptr<StatusIconTray>(new StatusIconTray(icon_png, std::move(hooks)));
}

StatusIconTray::StatusIconTray(std::string_view icon_png, TrayMenuHooks hooks) : hooks_(std::move(hooks)) {
  icon_ = gtk_status_icon_new();
  gtk_status_icon_set_name(icon_, kTrayId);
  gtk_status_icon_set_title(icon_, "Zephlane");
  if (!icon_png.empty()) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(icon_png.data(), static_cast<gssize>(icon_png.size()), nullptr);
    // An image that fails to decode leaves the icon without one, as an empty icon_png does.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
      gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
      g_object_unref(pixbuf);
    }
    g_object_unref(stream);
  }
  // The first offer always applies at once and starts the throttle's interval.
  offer_tooltip(kTrayIdleTooltip);

  menu_ = gtk_menu_new();
  // Sinks the menu's floating reference, so this object holds the menu until the destructor's
  // unref.
  g_object_ref_sink(menu_);
  for (const TrayMenuItem& entry : kTrayMenu) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text);
    // The id points into the static kTrayMenu table, so it outlives every item. The activate
    // handler reads it back to pick the hook.
    g_object_set_data(G_OBJECT(item), "zephlane-item-id", const_cast<char*>(entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       auto* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zephlane-item-id"));
                       static_cast<StatusIconTray*>(self)->on_menu_item(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);

  // Left button released: show the window. The menu opens only on the right button.
  g_signal_connect(icon_, "button-release-event",
                   G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer self) {
                     auto* tray = static_cast<StatusIconTray*>(self);
                     if (event->button == 1 && tray->hooks_.show_main_window) tray->hooks_.show_main_window();
                     // FALSE lets the event continue to other handlers, including the right-click
                     // menu.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                     gtk_menu_popup_at_pointer(GTK_MENU(static_cast<StatusIconTray*>(self)->menu_), nullptr);
                   }),
                   this);
}

StatusIconTray::~StatusIconTray() {
  // A pending timeout would otherwise call into a destroyed object.
  if (timer_) g_source_remove(timer_);
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void StatusIconTray::on_menu_item(std::string_view id) {
  const std::function<void()>* hook = nullptr;
  // An unknown id or an empty hook does nothing.
  if (id == "show") hook = &hooks_.show_main_window;
  if (id == "pause_all") hook = &hooks_.pause_all;
  if (id == "resume_all") hook = &hooks_.resume_all;
  if (id == "quit") hook = &hooks_.quit;
  if (hook && *hook) (*hook)();
}

class WeakTrayPort final : public TrayPort {
 public:
  explicit WeakTrayPort(std::weak_ptr<StatusIconTray> tray) : tray_(std::move(tray)) {}
  void set_tooltip(const std::string& text) override { StatusIconTray::post_tooltip(tray_, text); }

 private:
  std::weak_ptr<StatusIconTray> tray_;
};

bool StatusIconTray::embedded() const {
  return gtk_status_icon_is_embedded(icon_);
}

void StatusIconTray::set_tooltip(const std::string& text) {
  post_tooltip(weak_from_this(), text);
}

std::shared_ptr<TrayPort> StatusIconTray::weak_port() {
  return std::make_shared<WeakTrayPort>(weak_from_this());
}

// The icon is looked up on the main thread, so the last reference never drops elsewhere.
void StatusIconTray::post_tooltip(std::weak_ptr<StatusIconTray> tray, std::string text) {
  // The lock happens on the main thread. If the tray is gone the text is dropped, and a temporary
  // owner releases there too.
  post_to_main([tray = std::move(tray), text = std::move(text)] {
    if (auto self = tray.lock()) self->offer_tooltip(text);
  });
}

void StatusIconTray::offer_tooltip(std::string text) {
  if (auto apply = throttle_.offer(std::move(text), TooltipThrottle::Clock::now())) apply_tooltip(*apply);
  schedule_pending();
}

void StatusIconTray::schedule_pending() {
  auto due = throttle_.pending_due();
  // timer_ is non-zero only while a timeout is armed, so at most one runs.
  if (!due || timer_) return;
  // Rounding up keeps the timer from firing before the due time: 399.2 ms becomes 400. An already
  // past due time gives a 0 ms wait.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - TooltipThrottle::Clock::now()).count();
  timer_ = g_timeout_add(
      static_cast<guint>(std::max<long long>(wait, 0)),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<StatusIconTray*>(data);
        // Cleared first so that schedule_pending() can arm a new timeout. G_SOURCE_REMOVE then
        // ends this one.
        self->timer_ = 0;
        if (auto text = self->throttle_.take_due(TooltipThrottle::Clock::now())) self->apply_tooltip(*text);
        // Rearms when take_due() found the text not yet due.
        self->schedule_pending();
        return G_SOURCE_REMOVE;
      },
      this);
}

void StatusIconTray::apply_tooltip(const std::string& text) {
  gtk_status_icon_set_tooltip_text(icon_, text.c_str());
}

}  // namespace zephlane::shell

G_GNUC_END_IGNORE_DEPRECATIONS
