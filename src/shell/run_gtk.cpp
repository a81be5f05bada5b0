#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "platform/heap_trim.h"
#include "platform/own_environment.h"
#include "shell/app_context.h"
#include "shell/log_bridge_gtk.h"
#include "shell/render_policy.h"
#include "shell/restart_failure.h"
#include "shell/restart_failure_gtk.h"
#include "shell/run.h"
#include "shell/shell_gtk.h"
#include "update/package_install.h"
#include "update/program_probe.h"

namespace zephlane::shell {
namespace {

#ifdef ZEPHLANE_DEV_SERVER
constexpr bool kDevServer = true;
#else
constexpr bool kDevServer = false;
#endif

constexpr std::size_t kContextStack = 8u * 1024 * 1024;

struct ContextJob {
  std::optional<AppContext> context;
  std::string error;
};

// The context is built once, on a thread of its own with a generous stack, and joined at once.
AppContext build_context_on_own_thread(BuildSettings build) {
  struct Job : ContextJob {
    BuildSettings build;
  } job;
  job.build = std::move(build);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        try {
          job->context = build_app_context(embedded_files(), kDevServer, std::move(job->build.update));
          job->context->version = std::move(job->build.version);
        } catch (const std::exception& e) {
          job->error = e.what();
        } catch (...) {
          job->error = "unknown error";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

bool version_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == kVersionProbeFlag) return true;
  }
  return false;
}

RunOptions parse_options(int argc, char** argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else {
      log::warn("zephlane_lib::shell", "unknown argument ignored", {{"arg", std::string(arg)}});
    }
  }
  return options;
}

}  // namespace

int run(int argc, char** argv, BuildSettings build) {
  // The updater's probe of a new build (or a person asking): every linked library is loaded by
  // now, and nothing else, no display and no data folder, is touched.
  if (version_requested(argc, argv)) {
    std::printf("%s\n", build.version.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  platform::configure_heap();
  log::init_logging();
  install_glib_log_bridge();
  RunOptions options = parse_options(argc, argv);
  // Recorded now: once an update has replaced the file, /proc/self/exe names the old one, deleted.
  options.executable = running_executable();
  AppContext context = build_context_on_own_thread(std::move(build));
  options.gpu_rendering = gpu_rendering_available("/dev/dri", g_getenv("LIBGL_ALWAYS_SOFTWARE"));
  // Set before GTK and WebKit start, while this is the only thread. A user's value stays; the
  // programs the app starts get neither of ours.
  if (!options.gpu_rendering) {
    // Without a GPU there are no DMA buffers to hand over from the web process, and WebKit's probe
    // for them runs EGL on the CPU emulation, which held up the web view's creation by about 150 ms.
    platform::set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // Nothing in this process draws with GL then, yet GDK probes GLX as it opens the display:
    // loading the emulation's driver for it took 30 to 60 ms of every start.
    platform::set_own_variable("GDK_GL", "disable");
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "Lỗi khởi chạy ứng dụng Zephlane: cannot open display: %s\n",
                 display ? display : "");
    std::exit(1);
  }
  g_set_application_name(context.product_name.c_str());

  int code = 0;
  bool restart = false;
  {
    Shell shell(context, options);
    code = shell.run(argv[0]);
    restart = shell.restart_requested();
  }
  if (restart) {
    log::info("zephlane_lib::shell", "restarting");
    const RelaunchFailure failure = relaunch(options.executable, argv);
    std::fprintf(stderr, "restart failed: cannot execute %s\n", options.executable.c_str());
    log::error("zephlane_lib::shell", "restart failed", {{"error", failure.error.display()}});
    const RestartNotice notice = restart_failure_notice(failure, options.executable);
    show_restart_failure(notice.detail);
    if (!notice.resume) return 1;
    // The version that ran is back at the path: it starts again once the user has read why.
    execve(options.executable.c_str(), argv, platform::ChildEnvironment().get());
    std::fprintf(stderr, "restart failed: cannot execute %s\n", options.executable.c_str());
    return 1;
  }
  return code;
}

}  // namespace zephlane::shell
