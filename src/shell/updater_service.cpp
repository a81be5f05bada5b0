/*
 * Runs update checks and installs for the page one at a time on a single jthread. start() claims
 * busy_ under mutex_, and answer() clears it before posting the reply through post_. A check
 * stores what it finds in held_. An install runs only for the held version, and its download
 * progress reaches the page as throttled events. mutex_ guards busy_ and held_.
 */
#include "shell/updater_service.h"

#include <chrono>

#include "core/error.h"
#include "core/logging.h"

namespace zephlane::shell {
namespace {

constexpr const char* kLogTarget = "zephlane_lib::updater";
// Progress reaches the page at most this often; the chunk sizes add up all the same.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

Json update_json(const AvailableUpdate& update) {
  return Json{{"version", update.version},
              {"currentVersion", update.current_version},
              {"date", json::nullable(update.date)},
              {"notes", json::nullable(update.notes)}};
}

}  // namespace

std::string update_error_text(const std::exception& error) {
  // Only InvalidInput errors show their own payload; every other error shows what().
  if (auto* app = dynamic_cast<const AppError*>(&error); app && app->kind() == AppErrorKind::InvalidInput) {
    return app->payload();
  }
  return error.what();
}

UpdaterService::UpdaterService(UpdaterConfig config, ClientFactory make_client,
                               std::shared_ptr<EventSink> events, Post post)
    : config_(std::move(config)),
      make_client_(std::move(make_client)),
      events_(std::move(events)),
      post_(std::move(post)) {}

UpdaterService::~UpdaterService() {
  // The job sees the stop request through its stop_token. Joining keeps it from outliving the
  // members it reaches through this.
  job_.request_stop();
  if (job_.joinable()) job_.join();
}

const Updater& UpdaterService::updater() {
  // No lock is taken: only jobs call this, and start() admits one at a time.
  if (!updater_) updater_.emplace(config_, make_client_());
  return *updater_;
}

bool UpdaterService::start(std::function<void(std::stop_token)> job) {
  std::lock_guard lock(mutex_);
  // busy_, not joinable(), is the test: a finished thread stays joinable until it is joined.
  if (busy_) return false;
  busy_ = true;
  // The previous job cleared busy_ in answer(), so at most its posting step is left to wait for.
  if (job_.joinable()) job_.join();  // the last job has answered: it is ending or has ended
  job_ = std::jthread(std::move(job));
  return true;
}

void UpdaterService::answer(std::shared_ptr<Reply> reply, std::function<Json()> work) {
  std::string text;
  try {
    text = ok_reply(work());
  } catch (const std::exception& e) {
    // The log gets what(), while the page gets update_error_text().
    log::warn(kLogTarget, "update failed", {{"error", e.what()}});
    text = error_reply(update_error_text(e));
  }
  // Free before the answer leaves: the page may start the next job as soon as it has it.
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  post_([reply, text = std::move(text)]() mutable { reply->send(std::move(text)); });
}

void UpdaterService::check(std::shared_ptr<Reply> reply) {
  bool started = start([this, reply](std::stop_token stop) {
    answer(reply, [&]() -> Json {
      std::optional<AvailableUpdate> update = updater().check(stop);
      std::lock_guard lock(mutex_);
      // Each check replaces held_, so a check that finds nothing also forgets an earlier release.
      held_ = update;
      return update ? update_json(*update) : Json(nullptr);
    });
  });
  if (!started) reply->error("Đang kiểm tra hoặc cài đặt bản cập nhật");
}

void UpdaterService::install(const Json& args, std::shared_ptr<Reply> reply) {
  std::optional<AvailableUpdate> update;
  {
    std::lock_guard lock(mutex_);
    update = held_;
  }
  auto version = args.find("version");
  // The version must be a string equal to the held one. With "0.3.0" held, "0.2.9" or no prior
  // check is refused.
  if (!update || version == args.end() || !version->is_string() || *version != update->version) {
    reply->error("Không có bản cập nhật này để cài đặt; hãy kiểm tra cập nhật lại");
    return;
  }
  // The release is copied into the job, so a later check changing held_ does not change what gets
  // installed.
  bool started = start([this, reply, update = std::move(*update)](std::stop_token stop) {
    answer(reply, [&]() -> Json {
      std::uint64_t pending = 0;
      auto last = std::chrono::steady_clock::now();
      updater().download_and_install(
          update,
          [&](const UpdateProgress& p) {
            switch (p.kind) {
              case UpdateProgress::Kind::Started:
                events_->emit(kUpdateProgressEvent,
                              {{"kind", "started"}, {"total", p.total ? Json(*p.total) : Json(nullptr)}});
                break;
              case UpdateProgress::Kind::Chunk: {
                // Bytes add up between events, which go out at most every 100 ms. Chunks of 1000
                // at 40 and 120 ms after the start give one event of 2000.
                pending += p.bytes;
                auto now = std::chrono::steady_clock::now();
                if (now - last < kProgressInterval) break;
                last = now;
                events_->emit(kUpdateProgressEvent, {{"kind", "chunk"}, {"bytes", pending}});
                pending = 0;
                break;
              }
              case UpdateProgress::Kind::Finished:
                // Flushes the remainder so the chunk events add up to the whole download.
                if (pending > 0) events_->emit(kUpdateProgressEvent, {{"kind", "chunk"}, {"bytes", pending}});
                pending = 0;
                events_->emit(kUpdateProgressEvent, {{"kind", "finished"}});
                break;
            }
          },
          stop);
      // Reaching here means download_and_install() returned without throwing.
      log::info(kLogTarget, "update installed", {{"version", update.version}});
      return nullptr;
    });
  });
  if (!started) reply->error("Đang kiểm tra hoặc cài đặt bản cập nhật");
}

}  // namespace zephlane::shell
