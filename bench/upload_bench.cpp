// Upload benchmark client: one local file uploaded to Drive by the real core, as the page asks
// for it. It builds the core over a fresh data folder with the Drive, upload and token addresses
// pointed at a local server, stores a long-lived access token (the server must accept it; no
// refresh is expected), sets the chunk size and adaptive chunking, sends `enqueue_uploads` with
// the one path and waits for the task to end. The time runs from the enqueue to the task's
// "completed" (Drive's final answer with the new file's id) or "failed";
// bench/upload_bench.py runs it against the fake Google next to curl.
//
//   zephlane_upload_bench --upload-base https://127.0.0.1:N/upload/drive/v3
//       --drive-base https://127.0.0.1:N/drive/v3 --token-url https://127.0.0.1:N/token
//       --file PATH --chunk-mb 32 --adaptive 1 [--ca FILE] [--token T] [--parent ID] [--timeout S]
//
// Prints one JSON line {"status", "seconds", "error", "taskId", "driveFileId", "chunkSizeBytes",
// "chunkSizeChanges", ...}; exits 0 only when completed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "core_bench_support.h"

namespace {

namespace fs = std::filesystem;
using zephlane::Json;
using Steady = std::chrono::steady_clock;

struct Options {
  std::string upload_base;
  std::string drive_base;
  std::string token_url;
  std::string file;
  int chunk_mb = 32;
  bool adaptive = true;
  std::string ca_file;
  std::string token = "zephlane-bench-token";
  std::string parent = "root";
  double timeout_seconds = 900;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "%s\nusage: zephlane_upload_bench --upload-base URL --drive-base URL --token-url URL "
               "--file PATH --chunk-mb N --adaptive 0|1 [--ca FILE] [--token T] [--parent ID] "
               "[--timeout SECONDS]\n",
               problem.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (i + 1 >= argc) usage("missing value for " + key);
    const std::string value = argv[++i];
    if (key == "--upload-base") {
      o.upload_base = value;
    } else if (key == "--drive-base") {
      o.drive_base = value;
    } else if (key == "--token-url") {
      o.token_url = value;
    } else if (key == "--file") {
      o.file = value;
    } else if (key == "--chunk-mb") {
      o.chunk_mb = std::stoi(value);
    } else if (key == "--adaptive") {
      o.adaptive = value != "0";
    } else if (key == "--ca") {
      o.ca_file = value;
    } else if (key == "--token") {
      o.token = value;
    } else if (key == "--parent") {
      o.parent = value;
    } else if (key == "--timeout") {
      o.timeout_seconds = std::stod(value);
    } else {
      usage("unknown argument " + key);
    }
  }
  if (o.upload_base.empty() || o.drive_base.empty() || o.token_url.empty() || o.file.empty()) {
    usage("--upload-base, --drive-base, --token-url and --file are required");
  }
  // The app clamps the setting the same way; refusing here keeps the printed figure honest.
  if (o.chunk_mb < 4 || o.chunk_mb > 256) usage("--chunk-mb must be 4..256");
  return o;
}

struct Outcome {
  std::string status = "failed";
  double seconds = 0;
  std::string error;
  std::string task_id;
  Json drive_file_id = nullptr;
  std::uint64_t chunk_size = 0;
  std::vector<std::uint64_t> chunk_size_changes;
  std::string protocol;
};

Outcome run(const Options& o, const fs::path& data_dir) {
  Outcome outcome;
  auto watch = std::make_shared<bench::TaskWatch>();
  zephlane::GoogleEndpoints endpoints = zephlane::GoogleEndpoints::from_env();
  endpoints.drive_api_url = o.drive_base;
  endpoints.drive_upload_url = o.upload_base;
  endpoints.oauth_token_url = o.token_url;

  auto state =
      zephlane::build_core_state(zephlane::CoreOptions{.data_dir = data_dir,
                                                       .events = watch,
                                                       .endpoints = endpoints,
                                                       .secrets = std::make_shared<bench::NoSecretStore>(),
                                                       .keep_awake_program = ""});
  bench::store_long_lived_token(*state, o.token);

  zephlane::Dispatcher dispatcher(state, zephlane::core_commands());
  zephlane::CommandReply got = bench::call(dispatcher, "get_settings", Json::object());
  if (!got.ok) throw std::runtime_error("get_settings: " + bench::reply_text(got));
  Json settings = got.value;
  settings["uploadChunkMb"] = o.chunk_mb;
  settings["adaptiveChunking"] = o.adaptive;
  settings["speedLimitMbps"] = 0.0;
  settings["keepAwake"] = false;
  settings["notifyOnComplete"] = false;
  zephlane::CommandReply set = bench::call(dispatcher, "update_settings", Json{{"settings", settings}});
  if (!set.ok) throw std::runtime_error("update_settings: " + bench::reply_text(set));

  const auto start = Steady::now();
  zephlane::CommandReply enq = bench::call(
      dispatcher, "enqueue_uploads", Json{{"paths", Json::array({o.file})}, {"driveParentId", o.parent}});
  auto elapsed = [&] { return std::chrono::duration<double>(Steady::now() - start).count(); };
  if (!enq.ok) {
    outcome.seconds = elapsed();
    outcome.error = "enqueue_uploads: " + bench::reply_text(enq);
    return outcome;
  }
  if (!enq.value.is_array() || enq.value.size() != 1 || !enq.value[0].contains("id")) {
    outcome.seconds = elapsed();
    outcome.error = "enqueue_uploads answered " + enq.value.dump();
    return outcome;
  }
  outcome.task_id = enq.value[0]["id"].get<std::string>();
  watch->record(enq.value[0]);

  // The events end the wait the moment the task ends; the list is read now and then in case
  // an announcement was dropped.
  const auto step = std::chrono::milliseconds(20);
  const auto deadline =
      start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(o.timeout_seconds));
  std::optional<bench::TaskWatch::Seen> final_seen;
  int waits = 0;
  while (true) {
    if ((final_seen = watch->wait_final(outcome.task_id, step))) {
      outcome.seconds = elapsed();
      outcome.status = final_seen->status();
      outcome.error = final_seen->error();
      break;
    }
    if (Steady::now() > deadline) {
      outcome.seconds = elapsed();
      outcome.error = "no final status within the timeout";
      bench::call(dispatcher, "cancel_transfer", Json{{"taskId", outcome.task_id}});
      final_seen = watch->latest(outcome.task_id);
      break;
    }
    if (++waits % 10 == 0) {
      zephlane::CommandReply list = bench::call(dispatcher, "list_transfers", Json::object());
      if (list.ok && list.value.is_array()) {
        for (const Json& task : list.value) watch->record(task);
      }
    }
  }
  if (final_seen) {
    const Json& task = final_seen->task;
    outcome.drive_file_id = task.value("driveFileId", Json(nullptr));
    outcome.chunk_size = task.value("chunkSizeBytes", std::uint64_t{0});
    outcome.chunk_size_changes = final_seen->chunk_sizes;
    outcome.protocol = task.value("protocol", std::string());
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  if (!o.ca_file.empty()) ::setenv("SSL_CERT_FILE", o.ca_file.c_str(), 1);

  std::string pattern = (fs::temp_directory_path() / "zephlane-upbench-data-XXXXXX").string();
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
  // The core's worker threads may still be closing files in the folder (its database's journal)
  // when the task has ended; a removal that raced them leaves the folder, so it is tried again.
  std::error_code ignored;
  for (int attempt = 0; attempt < 40; ++attempt) {
    fs::remove_all(data_dir, ignored);
    if (!fs::exists(data_dir, ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const Json line = {{"status", outcome.status},
                     {"seconds", outcome.seconds},
                     {"error", outcome.error.empty() ? Json(nullptr) : Json(outcome.error)},
                     {"taskId", outcome.task_id},
                     {"driveFileId", outcome.drive_file_id},
                     {"chunkSizeBytes", outcome.chunk_size},
                     {"chunkSizeChanges", outcome.chunk_size_changes},
                     {"protocol", outcome.protocol},
                     {"startChunkMb", o.chunk_mb},
                     {"adaptive", o.adaptive}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  return outcome.status == "completed" ? 0 : 1;
}
