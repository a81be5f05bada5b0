// The shell's updater operations for the page: "shell:updater_check" answers the newer release
// (or null) and holds it; "shell:updater_install" downloads, verifies and installs the held
// release, emitting "shell:update-progress" as it goes; "shell:updater_host" names the update
// host. Checks and installs run one at a time on a thread of their own; answers are posted to
// the main thread.
//
//   UpdaterService updater(config, build_update_client, events, post_to_main);
//   updater.check(reply);                                 // {"version", "currentVersion", "date", "notes"}
//   or null updater.install(Json{{"version", "0.3.0"}}, reply);  // null once installed
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/event_sink.h"
#include "shell/bridge.h"
#include "update/updater.h"

namespace zephlane::shell {

inline constexpr const char* kUpdateProgressEvent = "shell:update-progress";

class UpdaterService {
 public:
  using Post = std::function<void(std::function<void()>)>;

  using ClientFactory = std::function<std::shared_ptr<http::HttpClient>()>;

  // The client is made by the first job, on its thread: loading the trust store has no place in
  // the window's start-up.
  UpdaterService(UpdaterConfig config, ClientFactory make_client, std::shared_ptr<EventSink> events,
                 Post post);
  ~UpdaterService();  // stops a running job and waits for it
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  void check(std::shared_ptr<Reply> reply);
  void install(const Json& args, std::shared_ptr<Reply> reply);

 private:
  // Runs `job` on the job thread unless one is running; false when busy. Every job ends by
  // calling answer().
  bool start(std::function<void(std::stop_token)> job);
  // Runs `work`, frees the job slot and posts its answer (or its error's text) to `reply`.
  void answer(std::shared_ptr<Reply> reply, std::function<Json()> work);
  // The updater, made on first use; only jobs call it, and they run one at a time.
  const Updater& updater();

  UpdaterConfig config_;
  ClientFactory make_client_;
  std::optional<Updater> updater_;
  std::shared_ptr<EventSink> events_;
  Post post_;
  std::mutex mutex_;
  std::optional<AvailableUpdate> held_;
  bool busy_ = false;
  std::jthread job_;
};

// The text a failed update shows: a message of our own as it is, others with their kind.
std::string update_error_text(const std::exception& error);

}  // namespace zephlane::shell
