// Folder sync benchmark: a local tree of 5,000 files in 200 folders whose copy is already on
// Drive, synced by the real core (the page's command through the dispatcher) into the
// in-process fake Google, so nothing is queued. Each run counts the Drive requests the fake saw,
// by kind, and the wall time of the command; the figures are medians over the runs. The aim is
// one folder listing per folder (201 with the top) and no other request.
//
//   build/bench/zephlane_sync_bench [runs]      (default 5)
//
// Prints one JSON line {"cores", "runs", "folders", "files", "medianSeconds", "seconds",
// "requests": {kind: median count}}; exits 0 only when every run skipped every file.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core_bench_support.h"
#include "fakes/fake_google.h"

namespace {

namespace fs = std::filesystem;
using zephlane::Json;
using Steady = std::chrono::steady_clock;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 25;
constexpr const char* kToken = "zephlane-sync-bench-token";

std::string folder_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "folder-%03d", i);
  return name;
}

// The local tree and the same tree on the fake's Drive under the folder "target".
void build_tree(const fs::path& top, zephlane::fakes::FakeGoogle& fake) {
  fake.put_item({.id = "target",
                 .name = "Target",
                 .mime_type = "application/vnd.google-apps.folder",
                 .parents = {"root"}});
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder_id = "sync-folder-" + std::to_string(f);
    fake.put_item({.id = folder_id,
                   .name = folder_name(f),
                   .mime_type = "application/vnd.google-apps.folder",
                   .parents = {"target"}});
    fs::create_directories(top / folder_name(f));
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::string name = "file-" + std::to_string(i) + ".bin";
      const std::uint64_t size = static_cast<std::uint64_t>((f * kFilesPerFolder + i) % 97);
      std::ofstream(top / folder_name(f) / name, std::ios::binary) << std::string(size, 'x');
      fake.put_item(
          {.id = folder_id + "-" + std::to_string(i), .name = name, .parents = {folder_id}, .size = size});
    }
  }
}

// "GET listing", "GET folder lookup", "POST /drive/v3/files", ... for one logged request.
std::string request_kind(const zephlane::fakes::LoggedRequest& r) {
  if (r.method == "GET" && r.path == "/drive/v3/files") {
    if (r.query.find("pageSize=500") != std::string::npos) return "GET files (folder listing)";
    if (r.query.find("pageSize=1&") != std::string::npos) return "GET files (folder lookup)";
  }
  return r.method + " " + r.path;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  zephlane::fakes::FakeGoogle fake;
  fake.accept_token(kToken);
  ::setenv("SSL_CERT_FILE", zephlane::fakes::TestPki::get().ca_file().c_str(), 1);

  std::string pattern = (fs::temp_directory_path() / "zephlane-sync-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 2;
  const fs::path work = pattern;
  const fs::path top = work / "tree";
  build_tree(top, fake);

  int status = 0;
  {
    zephlane::GoogleEndpoints endpoints{fake.auth_url(), fake.token_url(), fake.drive_api_url(),
                                        fake.upload_api_url()};
    auto state = zephlane::build_core_state({.data_dir = work / "data",
                                             .endpoints = endpoints,
                                             .secrets = std::make_shared<bench::NoSecretStore>(),
                                             .keep_awake_program = ""});
    bench::store_long_lived_token(*state, kToken);
    zephlane::Dispatcher dispatcher(state, zephlane::core_commands());
    const Json args = {{"localDir", top.native()}, {"driveParentId", "target"}};

    std::vector<double> seconds;
    std::vector<std::map<std::string, double>> seen(static_cast<std::size_t>(runs));
    for (int run = 0; run < runs; ++run) {
      fake.clear_requests();
      const auto start = Steady::now();
      const zephlane::CommandReply reply = bench::call(dispatcher, "sync_local_folder_to_drive", args);
      seconds.push_back(std::chrono::duration<double>(Steady::now() - start).count());
      const Json expected = {{"queuedCount", 0}, {"skippedCount", kFolders * kFilesPerFolder}};
      if (!reply.ok || reply.value != expected) {
        std::fprintf(stderr, "run %d: %s\n", run, bench::reply_text(reply).c_str());
        status = 1;
      }
      for (const auto& r : fake.requests()) seen[static_cast<std::size_t>(run)][request_kind(r)] += 1;
    }

    // A kind missing from a run counts 0 there.
    std::map<std::string, std::vector<double>> counts;
    for (const auto& run : seen) {
      for (const auto& [kind, n] : run) counts[kind];
    }
    for (auto& [kind, list] : counts) {
      for (const auto& run : seen) list.push_back(run.contains(kind) ? run.at(kind) : 0);
    }
    Json requests = Json::object();
    for (const auto& [kind, list] : counts) requests[kind] = median(list);
    const Json out = {{"cores", std::thread::hardware_concurrency()},
                      {"runs", runs},
                      {"folders", kFolders + 1},
                      {"files", kFolders * kFilesPerFolder},
                      {"medianSeconds", median(seconds)},
                      {"seconds", seconds},
                      {"requests", requests}};
    std::printf("%s\n", out.dump().c_str());
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
