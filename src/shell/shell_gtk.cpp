#include "shell/shell_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <future>

#include "core/logging.h"
#include "engine/bulk_control.h"
#include "platform/own_environment.h"
#include "platform/paths.h"
#include "shell/close_policy.h"
#include "shell/main_thread_gtk.h"
#include "shell/shell_ops.h"
#include "update/package_install.h"
#include "update/release_manifest.h"
#include "update/update_client.h"

namespace zephlane::shell {
namespace {

constexpr const char* kShellLogTarget = "zephlane_lib::shell";

// Themes only the window's own frame. GTK's prefer-dark setting would also darken it, but
// WebKitGTK derives the page's prefers-color-scheme from that same setting, and the page must
// keep reading the desktop's true preference. The window manager reads this X11 property.
void set_frame_theme(GtkWindow* window, ThemeChoice theme) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* frame = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!frame || !GDK_IS_X11_WINDOW(frame)) return;
  // GDK takes the variant as a mutable string.
  static char dark[] = "dark";
  static char light[] = "light";
  gdk_x11_window_set_theme_variant(frame, theme == ThemeChoice::System ? nullptr
                                          : theme == ThemeChoice::Dark ? dark
                                                                       : light);
#else
  (void)window;
  (void)theme;
#endif
}

// A start that cannot go on: the text goes to standard error and, where a display can show one,
// into an error dialog over `parent` (when given), so a person who started the app from a menu
// sees why it ends. The process exits once the dialog is closed.
[[noreturn]] void fail_start(const std::string& line, GtkWindow* parent = nullptr) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                               "%s", line.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Zephlane");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  std::exit(1);
}

void launch_uri(const std::string& uri, std::shared_ptr<Reply> reply) {
  GAppLaunchContext* launch = platform::launch_context();
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), launch, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*reply)->ok(nullptr);
        } else {
          (*reply)->error(error->message);
          g_error_free(error);
        }
      },
      new std::shared_ptr<Reply>(std::move(reply)));
  g_object_unref(launch);
}

}  // namespace

Shell::Shell(const AppContext& context, RunOptions options) : context_(context), options_(options) {}

Shell::~Shell() {
  // A build still running finishes first; its report then finds no shell.
  alive_.reset();
  if (core_builder_.joinable()) core_builder_.join();
  updater_.reset();  // a running download stops before the window and its events go
  window_.reset();
  tray_.reset();
  if (app_) g_object_unref(app_);
}

int Shell::run(const char* program) {
  app_ = gtk_application_new(context_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app_, "startup",
                   G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Shell*>(self)->setup(); }),
                   this);
  g_signal_connect(
      app_, "activate",
      G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Shell*>(self)->show_main_window(); }), this);
  // Without a session bus GLib runs the app as a non-unique instance rather than failing.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    fail_start(std::string("Lỗi khởi chạy ứng dụng Zephlane: ") + text);
  }
  if (g_application_get_is_remote(G_APPLICATION(app_))) {
    log::info(kShellLogTarget, "another instance is running; showing its window");
  }
  // Our own arguments are ours: GApplication would refuse the ones it does not know.
  char* args[] = {const_cast<char*>(program), nullptr};
  int status = g_application_run(G_APPLICATION(app_), 1, args);
  return exit_code_.value_or(status);
}

void Shell::setup() {
  auto data_dir = platform::app_data_dir();
  if (!data_dir) fail_start("Không xác định được thư mục app_data_dir: no home folder");

  MainWindowHooks hooks;
  hooks.on_message = [this](std::string_view page_uri, std::string_view text, std::shared_ptr<Reply> reply) {
    if (!bridge_) return reply->error("the app is still starting");
    bridge_->handle(page_uri, text, std::move(reply));
  };
  hooks.on_close_request = [this, database = *data_dir / kDatabaseFileName] {
    return decide_close(quitting().load(), kMainWindowLabel,
                        minimize_to_tray_now(state_ ? state_->engine.get() : nullptr, database),
                        tray_ && tray_->embedded());
  };
  window_ = std::make_unique<MainWindow>(app_, context_, *data_dir / "webkit", options_.automation,
                                         options_.gpu_rendering, std::move(hooks));
  // First, so that the web process starts now: the rest of the setup runs while it launches, and
  // the page's messages reach the bridge only from the main loop, once the setup has returned.
  window_->load_page();

  TrayMenuHooks tray;
  tray.show_main_window = [this] { show_main_window(); };
  tray.pause_all = [this] {
    if (state_) pause_all_in_background(state_->engine);
  };
  tray.resume_all = [this] {
    if (state_) resume_all_in_background(state_->engine);
  };
  tray.quit = [this] {
    quitting().exchange(true);
    quit(0);
  };
  // Before the core: the statistics loop shows the live speeds in its tooltip.
  tray_ = StatusIconTray::create(context_.default_icon_png, std::move(tray));

  std::promise<std::shared_ptr<AppState>> build;
  StateFuture state = build.get_future().share();
  dispatcher_ = std::make_unique<Dispatcher>(state, core_commands());
  bridge_ = std::make_unique<Bridge>(context_.origins, context_.permissions, dispatcher_.get(), post_to_main,
                                     [this](const BridgeMessage& message, std::shared_ptr<Reply> reply) {
                                       shell_operation(message, std::move(reply));
                                     });

  updater_ = std::make_unique<UpdaterService>(UpdaterConfig{.endpoint = context_.update.endpoint,
                                                            .public_key = context_.update.public_key,
                                                            .current_version = context_.version,
                                                            .platform = std::string(running_platform()),
                                                            .executable = options_.executable},
                                              build_update_client, window_->event_sink(), post_to_main);

  // The core is built while the page loads: the web process start and the page's own start-up
  // do not wait for the database and the HTTP clients.
  CoreOptions options{.data_dir = *data_dir, .events = window_->event_sink(), .tray = tray_->weak_port()};
  core_builder_ = std::jthread([this, options = std::move(options), build = std::move(build), state,
                                alive = std::weak_ptr(alive_)]() mutable {
    try {
      build.set_value(build_core_state(options));
    } catch (...) {
      build.set_exception(std::current_exception());
    }
    post_to_main([this, alive, state] {
      if (alive.lock()) core_built(state);
    });
  });
}

void Shell::core_built(const StateFuture& state) {
  try {
    state_ = state.get();
  } catch (const std::exception& e) {
    fail_start(std::string("Failed to setup app: ") + e.what(), window_ ? window_->window() : nullptr);
  }
  log::info(kShellLogTarget, "app ready",
            {{"version", context_.version},
             {"data_dir", platform::path_to_text_lossy(state_->data_dir)},
             {"automation", options_.automation ? "on" : "off"}});
  // This start worked, so the executable an update replaced is no longer needed to go back to.
  try {
    remove_previous_executable(options_.executable);
  } catch (const std::exception& e) {
    log::warn(kShellLogTarget, "the replaced executable stays", {{"error", e.what()}});
  }
}

void Shell::show_main_window() {
  if (window_) window_->present();
}

void Shell::quit(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_));
}

void Shell::shell_operation(const BridgeMessage& message, std::shared_ptr<Reply> reply) {
  const std::string& cmd = message.cmd;
  const Json& args = message.args;
  GtkWindow* window = window_ ? window_->window() : nullptr;
  try {
    if (cmd == "shell:page_ready") {
      reply->ok(nullptr);
      window_->mark_page_ready();
    } else if (cmd == "shell:app_version") {
      reply->ok(context_.version);
    } else if (cmd == "shell:updater_host") {
      reply->ok(context_.update.host());
    } else if (cmd == "shell:updater_check") {
      updater_->check(std::move(reply));
    } else if (cmd == "shell:updater_install") {
      updater_->install(args, std::move(reply));
    } else if (cmd == "shell:dialog_open") {
      DialogOptions options = read_dialog_options(args);
      open_dialog(std::move(options), std::move(reply));
    } else if (cmd == "shell:open_url") {
      std::string url = read_open_url(args);
      launch_uri(url, std::move(reply));
    } else if (cmd == "shell:exit" || cmd == "shell:restart") {
      int code = cmd == "shell:exit" ? read_exit_code(args) : 0;
      reply->ok(nullptr);
      quitting().exchange(true);
      restart_ = cmd == "shell:restart";
      // Let the answer leave before the loop ends.
      post_to_main([this, code] { quit(code); });
    } else if (cmd == "shell:set_theme") {
      set_frame_theme(window, read_theme(args));
      reply->ok(nullptr);
    } else if (cmd == "shell:start_dragging") {
      if (window) {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
      }
      reply->ok(nullptr);
    } else if (cmd == "shell:toggle_maximize") {
      if (window) {
        if (gtk_window_is_maximized(window)) {
          gtk_window_unmaximize(window);
        } else {
          gtk_window_maximize(window);
        }
      }
      reply->ok(nullptr);
    } else {
      reply->error("shell operation `" + cmd + "` is not allowed");
    }
  } catch (const std::exception& e) {
    // Arguments are read before the reply moves on, so an argument error still has it.
    if (reply) reply->error(e.what());
  }
}

void Shell::open_dialog(DialogOptions options, std::shared_ptr<Reply> reply) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = window_ ? window_->window() : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                                             parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
  if (options.default_path) {
    const std::string& path = *options.default_path;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), path.c_str());
    } else {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
    }
  }
  struct Pending {
    DialogOptions options;
    std::shared_ptr<Reply> reply;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        std::optional<std::vector<std::string>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          chosen.emplace();
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          for (GSList* f = files; f; f = f->next) {
            chosen->emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
        }
        pending->reply->ok(dialog_result(pending->options, chosen));
        g_object_unref(dialog);
      }),
      new Pending{std::move(options), std::move(reply)},
      +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace zephlane::shell
