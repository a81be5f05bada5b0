// The fault soak: 200 downloads and uploads at once against a fake that answers about one request
// in twenty on the transfer routes with a fault (5xx, 429, a 401 that needs a refresh, a cut or
// dropped connection, a short 206, a partial 308, a stall past the stall guard). Every transfer ends
// completed with its bytes, or failed with one of the texts the code gives those failures; no
// partial file stays beside a completed download, no upload lands twice, and once the bench is
// gone the process holds the threads and descriptors it held before.
//
// Slow (about half a minute), so gtest keeps it disabled and its own ctest entry runs it.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "engine/scheduler.h"
#include "support/byte_units.h"
#include "workers/soak_support.h"
#include "workers/transfer_bench.h"
#include "workers/uploader.h"

namespace zephlane {
namespace {

using namespace std::chrono_literals;
using testing::md5_hex;
using testing::TransferBench;
namespace fs = std::filesystem;

using testing::KiB;
using testing::MiB;
// Long enough that a loaded machine's slow answer is not taken for a stall: a multipart upload
// whose answer is given up on is sent again, and Drive then holds it twice.
constexpr auto kStallGuard = 6000ms;

fakes::Fault drive_error(int status, const std::string& reason, const std::string& message,
                         fakes::Headers headers = {}) {
  const Json body = {
      {"error",
       {{"code", status}, {"message", message}, {"errors", {{{"reason", reason}, {"message", message}}}}}}};
  return {.status = status, .body = body.dump(), .headers = std::move(headers)};
}

// The faults, each on the routes it means something on: media GETs, the upload POSTs (multipart
// and session starts) and the chunk PUTs.
std::vector<fakes::RandomFault> fault_menu() {
  const fakes::Fault unavailable = drive_error(503, "backendError", "Backend Error");
  const fakes::Fault limited =
      drive_error(429, "rateLimitExceeded", "Rate Limit Exceeded", {{"Retry-After", "1"}});
  const fakes::Fault unauthorized = drive_error(401, "authError", "Invalid Credentials");
  const fakes::Fault stall{.delay = kStallGuard * 3 / 2};
  const fakes::Fault dropped{.close_without_answer = true};
  const std::string media = "GET /drive/v3/files/";
  const std::string post = "POST /upload/drive/v3/files";
  const std::string put = "PUT /upload/drive/v3/files";
  return {
      {media, unavailable},
      {media, limited},
      {media, unauthorized},
      {media, stall},
      {media, {.truncate_after = 300 * KiB}},
      {media, {.range_answer = fakes::RangeAnswer::Short}},
      {media, dropped},
      {post, unavailable},
      {post, limited},
      {post, unauthorized},
      {post, dropped},
      {put, drive_error(500, "backendError", "Backend Error")},
      {put, limited},
      {put, stall},
      {put, {.ack_only = MiB + 12345}},
      {put, {.drop_after_bytes = 2 * MiB + 7}},
  };
}

// What a transfer may end with once a route failed six times in a row, or twice with a 401.
bool known_failure(const std::string& text) {
  static const std::regex known[] = {
      std::regex(
          R"(^Lỗi Google Drive API \((401|429|500|503)\): (Invalid Credentials|Rate Limit Exceeded|Backend Error)$)"),
      std::regex(
          R"(^Lỗi mạng HTTP: (operation timed out|error sending request|error sending request body|error reading response body) for url \(.*\)$)"),
      std::regex(R"(^Lỗi mạng HTTP: phản hồi không có dữ liệu cho byte \d+-\d+$)"),
      std::regex(R"(^Lỗi mạng HTTP: máy chủ không nhận thêm byte nào từ byte \d+$)"),
  };
  return std::any_of(std::begin(known), std::end(known),
                     [&](const std::regex& r) { return std::regex_match(text, r); });
}

struct Planned {
  std::string task_id;
  TransferDirection direction;
  std::string name;
  std::string md5;
  std::uint64_t size = 0;
};

// The bench over the application's own pool of clients, with the stall guard shortened.
std::unique_ptr<TransferBench> soak_bench(const AppSettings& settings) {
  // Enough server threads for every connection the pool may hold open, idle ones included: a
  // connection left waiting for a thread would look like a stall.
  auto bench = std::make_unique<TransferBench>(
      testing::Route::Direct, testing::WithFakeGoogle{.fake_options = {.worker_threads = 512}});
  bench->core.env.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
  bench->use_pool(http::build_client_pool({.stall_timeout = kStallGuard}), bench->fake().drive_api_url());
  bench->engine().replace_settings(settings);
  return bench;
}

// Starts what is queued until every task has ended.
bool run_all(TransferBench& b, const std::vector<Planned>& planned, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    run_scheduler_pass(b.engine());
    const bool all_ended = std::all_of(planned.begin(), planned.end(), [&](const Planned& p) {
      const TransferStatus s = b.task(p.task_id).status;
      return !b.engine().is_spawned(p.task_id) && !is_active(s) && s != TransferStatus::Queued;
    });
    if (all_ended) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(FaultSoak, DISABLED_TwoHundredMixedTransfersEndRightUnderRandomFaults) {
  const std::uint64_t seed = testing::soak_seed("fault soak");
  std::mt19937_64 dice(seed);
  auto between = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(dice);
  };
  AppSettings settings = default_settings();
  settings.downloadStreams = 16;
  settings.uploadChunkMb = 4;
  settings.adaptiveChunking = false;

  // A first bench and transfer of each kind, so what lives once per process (the test CA, the TLS
  // and HTTP libraries' own state) is there before the count.
  {
    auto warm = soak_bench(settings);
    const std::string bytes = warm->seed("warm", 3 * MiB);
    ASSERT_EQ(warm->run(warm->enqueue("warm", "warm.bin", bytes.size(), md5_hex(bytes))).status,
              TransferStatus::Completed);
    const fs::path local = warm->core.dir.path() / "warm-up.bin";
    warm->write_local(local, 6 * MiB);
    ASSERT_EQ(warm->run(warm->enqueue_upload(local)).status, TransferStatus::Completed);
  }
  // The warm-up's last job thread may still be ending.
  const testing::ProcessCounts before = testing::settled_process_counts();

  std::vector<Planned> planned;
  std::uint64_t bytes_checked = 0;
  std::size_t completed = 0;
  std::size_t lost = 0;  // neither its bytes nor a known failure
  std::vector<std::size_t> dealt;
  std::size_t requests = 0;
  const auto started = std::chrono::steady_clock::now();
  {
    auto bench = soak_bench(settings);
    TransferBench& b = *bench;
    const fs::path sources = b.core.dir.path() / "sources";
    for (int i = 0; i < 200; ++i) {
      const bool download = between(0, 1) == 0;
      const std::string name = (download ? "down-" : "up-") + std::to_string(i) + ".bin";
      Planned p{.direction = download ? TransferDirection::Download : TransferDirection::Upload,
                .name = name};
      const auto content_seed = static_cast<std::uint32_t>(dice());
      if (download) {
        p.size = between(16 * KiB, 12 * MiB);
        const std::string id = "file-" + std::to_string(i);
        const std::string bytes = b.seed(id, p.size, content_seed);
        p.md5 = md5_hex(bytes);
        p.task_id = b.enqueue(id, name, p.size, p.md5);
      } else {
        // Half go up in one request, half through a session of a few chunks.
        p.size = between(0, 1) == 0 ? between(1, kSingleRequestMaxBytes)
                                    : between(kSingleRequestMaxBytes + 1, 16 * MiB);
        p.md5 = md5_hex(b.write_local(sources / name, p.size, content_seed));
        p.task_id = b.enqueue_upload(sources / name);
      }
      planned.push_back(std::move(p));
    }
    b.fake().set_random_faults({.seed = seed, .rate = 0.05, .menu = fault_menu()});

    ASSERT_TRUE(run_all(b, planned, 600s)) << "seed " << seed;

    std::map<std::string, int> failures;
    std::map<std::string, int> items_named;
    for (const auto& item : b.fake().items()) ++items_named[item.name];
    for (const Planned& p : planned) {
      SCOPED_TRACE(p.name + " (seed " + std::to_string(seed) + ")");
      const TransferTask task = b.task(p.task_id);
      if (task.status == TransferStatus::Failed) {
        const std::string text = task.error_message.value_or("");
        EXPECT_TRUE(known_failure(text)) << text;
        lost += known_failure(text) ? 0 : 1;
        ++failures[text];
        continue;
      }
      EXPECT_EQ(task.status, TransferStatus::Completed);
      ++completed;
      std::string landed_md5;
      if (p.direction == TransferDirection::Download) {
        const fs::path landed = b.target / p.name;
        landed_md5 = testing::md5_of_file(landed);
        EXPECT_FALSE(fs::exists(landed.string() + kPartialSuffix));
      } else {
        const auto stored = b.fake().file_content(task.drive_file_id.value_or(""));
        if (stored) landed_md5 = md5_hex(*stored);
        EXPECT_EQ(items_named[p.name], 1);  // no retry made a second copy
      }
      EXPECT_EQ(landed_md5, p.md5);
      if (task.status == TransferStatus::Completed && landed_md5 == p.md5) {
        bytes_checked += p.size;
      } else {
        ++lost;
      }
    }
    // Only a failed download may keep its partial file, for a later retry.
    for (const auto& entry : fs::directory_iterator(b.target)) {
      const std::string file = entry.path().filename().string();
      if (!file.ends_with(kPartialSuffix)) continue;
      const std::string name = file.substr(0, file.size() - std::string(kPartialSuffix).size());
      const auto owner =
          std::find_if(planned.begin(), planned.end(), [&](const Planned& p) { return p.name == name; });
      ASSERT_NE(owner, planned.end()) << file;
      EXPECT_EQ(b.task(owner->task_id).status, TransferStatus::Failed) << file;
    }
    // A handful may run out of sends; more would mean a fault the code does not ride out.
    EXPECT_LE(planned.size() - completed, 6u);
    for (const auto& [text, count] : failures) std::printf("  failed %d×: %s\n", count, text.c_str());

    dealt = b.fake().random_faults_dealt();
    requests = b.fake().requests().size();
    std::printf("  faults dealt per menu entry:");
    for (std::size_t n : dealt) std::printf(" %zu", n);
    std::printf("\n");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Job threads end just after their task; the pool's connections close with the bench.
  testing::ProcessCounts after = testing::settled_process_counts();
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       after != before && std::chrono::steady_clock::now() < deadline;) {
    after = testing::settled_process_counts();
  }
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.fds, before.fds);

  std::size_t faults = 0;
  for (std::size_t n : dealt) faults += n;
  EXPECT_GE(faults, 15u);  // about one request in twenty
  std::printf(
      "fault soak: %zu transfers, %zu completed, %zu failed, %llu bytes checked, lost: %zu; %zu requests, "
      "%zu "
      "faults dealt; threads %zu -> %zu, fds %zu -> %zu; %.1f s\n",
      planned.size(), completed, planned.size() - completed, static_cast<unsigned long long>(bytes_checked),
      lost, requests, faults, before.threads, after.threads, before.fds, after.fds, seconds);
}

}  // namespace
}  // namespace zephlane
