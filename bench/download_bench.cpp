// Download benchmark client: one Drive file downloaded by the real core, as the page would ask
// for it. It builds the core over a fresh data folder with the Drive address pointed at a local
// server, stores a long-lived access token (no refresh happens; the server ignores it), sets the
// stream count and MD5 check, sends `enqueue_downloads` with the one item and waits for the task
// to end. The time runs from the enqueue to the task's "completed" (after the final sync and
// rename) or "failed"; bench/download_bench.py runs it against nginx next to other clients.
//
//   zephlane_download_bench --drive-base https://localhost:8443/drive/v3 --file-id ID --size N
//       --md5 HEX --streams 16 --verify 1 --out DIR [--ca FILE] [--name NAME] [--timeout S]
//
// Prints one JSON line {"status", "seconds", "error", ...}; exits 0 only when completed.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/settings.h"
#include "auth/stored_tokens.h"

namespace {

namespace fs = std::filesystem;
using zephlane::Json;
using Steady = std::chrono::steady_clock;

struct Options {
  std::string drive_base;
  std::string file_id;
  std::uint64_t size = 0;
  std::string md5;
  int streams = 8;
  bool verify = true;
  std::string out_dir;
  std::string ca_file;
  std::string name = "download.bin";
  double timeout_seconds = 900;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "%s\nusage: zephlane_download_bench --drive-base URL --file-id ID --size N --md5 HEX "
               "--streams K --verify 0|1 --out DIR [--ca FILE] [--name NAME] [--timeout SECONDS]\n",
               problem.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (i + 1 >= argc) usage("missing value for " + key);
    const std::string value = argv[++i];
    if (key == "--drive-base") {
      o.drive_base = value;
    } else if (key == "--file-id") {
      o.file_id = value;
    } else if (key == "--size") {
      o.size = std::stoull(value);
    } else if (key == "--md5") {
      o.md5 = value;
    } else if (key == "--streams") {
      o.streams = std::stoi(value);
    } else if (key == "--verify") {
      o.verify = value != "0";
    } else if (key == "--out") {
      o.out_dir = value;
    } else if (key == "--ca") {
      o.ca_file = value;
    } else if (key == "--name") {
      o.name = value;
    } else if (key == "--timeout") {
      o.timeout_seconds = std::stod(value);
    } else {
      usage("unknown argument " + key);
    }
  }
  if (o.drive_base.empty() || o.file_id.empty() || o.out_dir.empty() || o.size == 0) {
    usage("--drive-base, --file-id, --size and --out are required");
  }
  if (o.streams < 1 || o.streams > 16) usage("--streams must be 1..16");
  return o;
}

// No desktop keyring in a benchmark: every write is refused, so the token store keeps the
// token in its fallback file inside the temporary data folder.
class NoSecretStore final : public zephlane::platform::SecretStore {
 public:
  bool store(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  bool remove(const std::string&) override { return false; }
};

bool is_final(const std::string& status) {
  return status == "completed" || status == "failed" || status == "cancelled" || status == "skipped";
}

// Remembers the last status and error of every task announced, and wakes the waiter on each.
class StatusWatch final : public zephlane::EventSink {
 public:
  struct Seen {
    std::string status;
    std::string error;
  };

  void emit(const std::string& event, const Json& payload) override {
    if (event != zephlane::kTransferUpdateEvent || !payload.is_object()) return;
    record(payload);
  }

  void record(const Json& task) {
    if (!task.contains("id") || !task["id"].is_string()) return;
    Seen seen{task.value("status", std::string()),
              task.contains("errorMessage") && task["errorMessage"].is_string()
                  ? task["errorMessage"].get<std::string>()
                  : std::string()};
    {
      std::lock_guard lock(mutex_);
      tasks_[task["id"].get<std::string>()] = std::move(seen);
    }
    changed_.notify_all();
  }

  // The task's final state, or none when `step` passes first.
  std::optional<Seen> wait_final(const std::string& id, std::chrono::milliseconds step) {
    std::unique_lock lock(mutex_);
    std::optional<Seen> found;
    changed_.wait_for(lock, step, [&] {
      auto it = tasks_.find(id);
      if (it != tasks_.end() && is_final(it->second.status)) found = it->second;
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Seen> tasks_;
};

zephlane::CommandReply call(zephlane::Dispatcher& dispatcher, const std::string& name, Json args) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<zephlane::CommandReply> reply;
  dispatcher.dispatch({name, std::move(args), [&](zephlane::CommandReply r) {
                         std::lock_guard lock(mutex);
                         reply = std::move(r);
                         done.notify_all();
                       }});
  std::unique_lock lock(mutex);
  if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return reply.has_value(); })) {
    return {false, Json("no answer to " + name + " within 60 s")};
  }
  return std::move(*reply);
}

std::string reply_text(const zephlane::CommandReply& reply) {
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

struct Outcome {
  std::string status = "failed";
  double seconds = 0;
  std::string error;
  std::string task_id;
};

Outcome run(const Options& o, const fs::path& data_dir) {
  Outcome outcome;
  auto watch = std::make_shared<StatusWatch>();
  zephlane::GoogleEndpoints endpoints = zephlane::GoogleEndpoints::from_env();
  endpoints.drive_api_url = o.drive_base;
  // A refresh would be a fault here; this address answers no token, so it shows as one.
  endpoints.oauth_token_url = o.drive_base + "/no-token-refresh-expected";

  auto state = zephlane::build_core_state(zephlane::CoreOptions{.data_dir = data_dir,
                                                                .events = watch,
                                                                .endpoints = endpoints,
                                                                .secrets = std::make_shared<NoSecretStore>(),
                                                                .keep_awake_program = ""});
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  state->token_store->save_stored_tokens(zephlane::auth::StoredTokens{
      .access_token = "zephlane-bench-token",
      .refresh_token = std::nullopt,
      .expires_at = std::chrono::duration_cast<std::chrono::seconds>(now).count() + 10LL * 365 * 24 * 3600,
      .token_type = "Bearer"});

  zephlane::Dispatcher dispatcher(state, zephlane::core_commands());
  zephlane::CommandReply got = call(dispatcher, "get_settings", Json::object());
  if (!got.ok) throw std::runtime_error("get_settings: " + reply_text(got));
  Json settings = got.value;
  settings["downloadStreams"] = o.streams;
  settings["verifyDownloadMd5"] = o.verify;
  settings["speedLimitMbps"] = 0.0;
  settings["downloadDir"] = o.out_dir;
  settings["keepAwake"] = false;
  settings["notifyOnComplete"] = false;
  zephlane::CommandReply set = call(dispatcher, "update_settings", Json{{"settings", settings}});
  if (!set.ok) throw std::runtime_error("update_settings: " + reply_text(set));

  Json item = {{"fileId", o.file_id},
               {"name", o.name},
               {"size", o.size},
               {"mimeType", "application/octet-stream"},
               {"md5Checksum", o.md5.empty() ? Json(nullptr) : Json(o.md5)},
               {"isFolder", false}};
  const auto start = Steady::now();
  zephlane::CommandReply enq =
      call(dispatcher, "enqueue_downloads", Json{{"items", Json::array({item})}, {"targetDir", o.out_dir}});
  auto elapsed = [&] { return std::chrono::duration<double>(Steady::now() - start).count(); };
  if (!enq.ok) {
    outcome.seconds = elapsed();
    outcome.error = "enqueue_downloads: " + reply_text(enq);
    return outcome;
  }
  if (!enq.value.is_array() || enq.value.size() != 1 || !enq.value[0].contains("id")) {
    outcome.seconds = elapsed();
    outcome.error = "enqueue_downloads answered " + enq.value.dump();
    return outcome;
  }
  outcome.task_id = enq.value[0]["id"].get<std::string>();
  watch->record(enq.value[0]);

  // The events end the wait the moment the task ends; the list is read now and then in case
  // an announcement was dropped.
  const auto step = std::chrono::milliseconds(20);
  const auto deadline =
      start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(o.timeout_seconds));
  int waits = 0;
  while (true) {
    if (auto seen = watch->wait_final(outcome.task_id, step)) {
      outcome.seconds = elapsed();
      outcome.status = seen->status;
      outcome.error = seen->error;
      break;
    }
    if (Steady::now() > deadline) {
      outcome.seconds = elapsed();
      outcome.error = "no final status within the timeout";
      call(dispatcher, "cancel_transfer", Json{{"taskId", outcome.task_id}});
      break;
    }
    if (++waits % 10 == 0) {
      zephlane::CommandReply list = call(dispatcher, "list_transfers", Json::object());
      if (list.ok && list.value.is_array()) {
        for (const Json& task : list.value) watch->record(task);
      }
    }
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  if (!o.ca_file.empty()) ::setenv("SSL_CERT_FILE", o.ca_file.c_str(), 1);

  std::string pattern = (fs::temp_directory_path() / "zephlane-dlbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path data_dir = pattern;

  Outcome outcome;
  try {
    outcome = run(o, data_dir);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  std::error_code ignored;
  fs::remove_all(data_dir, ignored);

  const Json line = {{"status", outcome.status},
                     {"seconds", outcome.seconds},
                     {"error", outcome.error.empty() ? Json(nullptr) : Json(outcome.error)},
                     {"taskId", outcome.task_id},
                     {"streams", o.streams},
                     {"verify", o.verify}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  return outcome.status == "completed" ? 0 : 1;
}
