// Shell: the GTK application that owns the main thread. On start-up (primary instance only)
// it creates the window "main", the tray and the dispatcher, starts loading the page and
// meanwhile builds the core state (data folder, database, HTTP clients, token store, engine)
// on a thread of its own; commands the page sends before the state is built wait for it. A
// later launch of the app only activates it, which shows the window again. It routes the
// page's messages: back-end commands to the dispatcher, "shell:" operations, after the
// permission check, to itself.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/main_window_gtk.h"
#include "shell/shell_ops.h"
#include "shell/tray_gtk.h"
#include "shell/updater_service.h"

typedef struct _GtkApplication GtkApplication;

namespace zephlane::shell {

struct RunOptions {
  bool automation = false;
  bool gpu_rendering = true;         // false without a GPU render node: the page is drawn without GL
  std::filesystem::path executable;  // this program's file, as it was at start
};

class Shell {
 public:
  Shell(const AppContext& context, RunOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the application; the main loop's exit code (or the one the page asked for).
  int run(const char* program);
  bool restart_requested() const { return restart_; }

 private:
  void setup();
  void core_built(const StateFuture& state);
  void shell_operation(const BridgeMessage& message, std::shared_ptr<Reply> reply);
  void open_dialog(DialogOptions options, std::shared_ptr<Reply> reply);
  void show_main_window();
  void quit(int code);

  const AppContext& context_;
  RunOptions options_;
  GtkApplication* app_ = nullptr;
  // Main thread only; null until the core is built (the tray and close request allow for that).
  std::shared_ptr<AppState> state_;
  // Expires with the shell, so the build's report posted to the main loop never outlives it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<UpdaterService> updater_;
  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<StatusIconTray> tray_;
  std::optional<int> exit_code_;
  bool restart_ = false;
  std::jthread core_builder_;  // joined first thing in ~Shell
};

}  // namespace zephlane::shell
