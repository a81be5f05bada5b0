// Download benchmark client: one Drive file downloaded by the real core, as the page would ask
// for it. It builds the core over a fresh data folder with the Drive address pointed at a local
// server, stores a long-lived access token (no refresh happens; the server ignores it), sets the
// stream count and MD5 check, sends `enqueue_downloads` with the one item and waits for the task
// to end. The time runs from the enqueue to the task's "completed" (after the final sync and
// rename) or "failed"; bench/download_bench.py runs it against nginx next to other clients.
//
//   zephlane_download_bench --drive-base https://localhost:8443/drive/v3 --file-id ID --size N
//       --md5 HEX --streams 16 --verify 1 --out DIR [--ca FILE] [--name NAME] [--timeout S]
//       [--http3 0|1]
//
// Prints one JSON line {"status", "seconds", "error", "protocol", ...}; exits 0 only when completed.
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
#include "auth/stored_tokens.h"
#include "commands/dispatcher.h"
#include "core/settings.h"
#include "core_bench_support.h"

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
  bool http3 = false;
  std::string out_dir;
  std::string ca_file;
  std::string name = "download.bin";
  double timeout_seconds = 900;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(
      stderr,
      "%s\nusage: zephlane_download_bench --drive-base URL --file-id ID --size N --md5 HEX "
      "--streams K --verify 0|1 --out DIR [--ca FILE] [--name NAME] [--timeout SECONDS] [--http3 0|1]\n",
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
    } else if (key == "--http3") {
      o.http3 = value == "1";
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

struct Outcome {
  std::string status = "failed";
  double seconds = 0;
  std::string error;
  std::string task_id;
  std::string protocol;
};

Outcome run(const Options& o, const fs::path& data_dir) {
  Outcome outcome;
  auto watch = std::make_shared<bench::TaskWatch>();
  zephlane::GoogleEndpoints endpoints = zephlane::GoogleEndpoints::from_env();
  endpoints.drive_api_url = o.drive_base;
  // A refresh would be a fault here; this address answers no token, so it shows as one.
  endpoints.oauth_token_url = o.drive_base + "/no-token-refresh-expected";

  auto state =
      zephlane::build_core_state(zephlane::CoreOptions{.data_dir = data_dir,
                                                       .events = watch,
                                                       .endpoints = endpoints,
                                                       .secrets = std::make_shared<bench::NoSecretStore>(),
                                                       .keep_awake_program = ""});
  bench::store_long_lived_token(*state, "zephlane-bench-token");

  zephlane::Dispatcher dispatcher(state, zephlane::core_commands());
  zephlane::CommandReply got = bench::call(dispatcher, "get_settings", Json::object());
  if (!got.ok) throw std::runtime_error("get_settings: " + bench::reply_text(got));
  Json settings = got.value;
  settings["downloadStreams"] = o.streams;
  settings["verifyDownloadMd5"] = o.verify;
  settings["enableHttp3"] = o.http3;
  settings["speedLimitMbps"] = 0.0;
  settings["downloadDir"] = o.out_dir;
  settings["keepAwake"] = false;
  settings["notifyOnComplete"] = false;
  zephlane::CommandReply set = bench::call(dispatcher, "update_settings", Json{{"settings", settings}});
  if (!set.ok) throw std::runtime_error("update_settings: " + bench::reply_text(set));

  Json item = {{"fileId", o.file_id},
               {"name", o.name},
               {"size", o.size},
               {"mimeType", "application/octet-stream"},
               {"md5Checksum", o.md5.empty() ? Json(nullptr) : Json(o.md5)},
               {"isFolder", false}};
  const auto start = Steady::now();
  zephlane::CommandReply enq = bench::call(dispatcher, "enqueue_downloads",
                                           Json{{"items", Json::array({item})}, {"targetDir", o.out_dir}});
  auto elapsed = [&] { return std::chrono::duration<double>(Steady::now() - start).count(); };
  if (!enq.ok) {
    outcome.seconds = elapsed();
    outcome.error = "enqueue_downloads: " + bench::reply_text(enq);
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
      outcome.status = seen->status();
      outcome.error = seen->error();
      if (seen->task.contains("protocol") && seen->task["protocol"].is_string()) {
        outcome.protocol = seen->task["protocol"].get<std::string>();
      }
      break;
    }
    if (Steady::now() > deadline) {
      outcome.seconds = elapsed();
      outcome.error = "no final status within the timeout";
      bench::call(dispatcher, "cancel_transfer", Json{{"taskId", outcome.task_id}});
      break;
    }
    if (++waits % 10 == 0) {
      zephlane::CommandReply list = bench::call(dispatcher, "list_transfers", Json::object());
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
                     {"protocol", outcome.protocol},
                     {"streams", o.streams},
                     {"verify", o.verify}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  return outcome.status == "completed" ? 0 : 1;
}
