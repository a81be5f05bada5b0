// Transfers over HTTP/3: the real workers with real QUIC clients in the HTTP/3 slots, through a
// real Caddy in front of the fake Google. The fake logs which protocol each request reached Caddy
// over, so every test can tell HTTP/3 from the HTTP/2 fall-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/logging.h"
#include "engine/engine_test_support.h"
#include "engine/transfer_control.h"
#include "http/client_pool.h"
#include "support/byte_units.h"
#include "support/scoped_env.h"
#include "workers/resumable_upload.h"
#include "workers/transfer_bench.h"

namespace zephlane {
namespace {

using testing::md5_hex;
using testing::md5_of_file;
using testing::Route;
using testing::TransferBench;
using St = TransferStatus;
namespace fs = std::filesystem;

using testing::KiB;
using testing::MiB;
constexpr const char* kOverQuic = "HTTP/3.0";
constexpr const char* kSlowUploadWarningStart = "HTTP/3 QUIC upload chậm (";

std::vector<std::string> protocols_of(const std::vector<fakes::LoggedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.client_protocol);
  return out;
}

bool all_over(const std::vector<fakes::LoggedRequest>& requests, const std::string& protocol) {
  return !requests.empty() && std::all_of(requests.begin(), requests.end(),
                                          [&](const auto& r) { return r.client_protocol == protocol; });
}

// What the fake holds for the task's uploaded file ("" when nothing).
std::string stored(TransferBench& b, const TransferTask& done) {
  if (!done.drive_file_id) return "";
  const auto content = b.fake().file_content(*done.drive_file_id);
  return content ? *content : "";
}

// The most bytes a "transfer:update" of the task has shown. Read from the recorded events, not
// from the task: a download's progress only tries the task's lock, so a poll holding it makes
// that update skip, and the bench's clock, which stands still, lets no later one through.
std::uint64_t shown_bytes(TransferBench& b, const std::string& id) {
  std::uint64_t most = 0;
  for (const auto& [name, payload] : b.core.events->events()) {
    if (name == kTransferUpdateEvent && payload.at("id") == id) {
      most = std::max(most, payload.at("transferredBytes").get<std::uint64_t>());
    }
  }
  return most;
}

std::vector<fakes::LoggedRequest> chunk_puts(TransferBench& b) {
  std::vector<fakes::LoggedRequest> out;
  for (auto& r : b.upload_requests()) {
    if (r.method == "PUT") out.push_back(r);
  }
  return out;
}

// Warnings logged while the test runs, as text.
class WarningLog {
 public:
  WarningLog() {
    log::LogConfig config;
    config.filter = *log::Filter::parse_strict("warn");
    config.color = false;
    log::install_for_tests(config, lines_);
  }
  ~WarningLog() { log::reset_for_tests(); }
  std::size_t count(const std::string& text) const {
    const std::string all = lines_.str();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  std::string text() const { return lines_.str(); }

 private:
  std::ostringstream lines_;
};

AppSettings http3_settings(std::uint32_t streams) {
  AppSettings settings = default_settings();
  settings.enableHttp3 = true;
  settings.downloadStreams = streams;
  return settings;
}

// Uploads over HTTP/3 in fixed chunks of `chunk_mb`.
AppSettings http3_upload_settings(std::uint32_t chunk_mb) {
  AppSettings settings = http3_settings(2);
  settings.uploadChunkMb = chunk_mb;
  settings.adaptiveChunking = false;
  return settings;
}

TEST(TransfersOverHttp3, SixteenStreamDownloadLandsByteExactOverQuic) {
  TransferBench b(Route::ViaCaddyHttp3);
  b.engine().replace_settings(http3_settings(16));
  const std::string bytes = b.seed("big", 256 * MiB);
  const std::string md5 = md5_hex(bytes);
  const TransferTask done = b.run(b.enqueue("big", "big.bin", bytes.size(), md5), std::chrono::seconds(240));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(md5_of_file(b.target / "big.bin"), md5);
  EXPECT_EQ(done.protocol, "H3/QUIC");
  const auto media = b.media_requests("big");
  EXPECT_GE(media.size(), 16u);
  EXPECT_TRUE(all_over(media, kOverQuic)) << ::testing::PrintToString(protocols_of(media));
  EXPECT_TRUE(b.drive().pool().http3_usable->load());
}

TEST(TransfersOverHttp3, ChunkedUploadIsStoredByteExactOverQuic) {
  WarningLog warnings;
  TransferBench b(Route::ViaCaddyHttp3);
  b.engine().replace_settings(http3_upload_settings(8));
  const fs::path file = b.core.dir.path() / "forty.bin";
  const std::string bytes = b.write_local(file, 40 * MiB + 12345);
  const TransferTask done = b.run(b.enqueue_upload(file));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(stored(b, done), bytes);
  const auto puts = chunk_puts(b);
  ASSERT_EQ(puts.size(), 6u);
  // A machine too busy to move a chunk at 6 MiB/s turns HTTP/3 off by the slow-upload rule; the
  // chunks after that one rightly go over HTTP/2.
  if (warnings.count(kSlowUploadWarningStart) == 0) {
    EXPECT_TRUE(all_over(puts, kOverQuic)) << ::testing::PrintToString(protocols_of(puts));
    EXPECT_TRUE(b.drive().pool().http3_usable->load());
  } else {
    EXPECT_EQ(puts.front().client_protocol, kOverQuic);
    EXPECT_EQ(puts.back().client_protocol, "HTTP/2.0");
  }
}

// A pause ends the QUIC streams at once as a cancellation, which is no sign of a bad HTTP/3 path:
// the flag stays up and the same client carries the resumed download.
TEST(TransfersOverHttp3, APauseStopsTheStreamsAtOnceAndKeepsHttp3) {
  TransferBench b(Route::ViaCaddyHttp3);
  b.engine().replace_settings(http3_settings(2));
  const std::string bytes = b.seed("f", 32 * MiB);
  const std::string id = b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes));
  // Each stream alone would need some 64 s to finish at this rate, so a loaded machine's late
  // look at the progress still pauses a download that is far from done.
  b.fake().set_bandwidth_cap(256 * KiB);
  run_scheduler_pass(b.engine());
  ASSERT_TRUE(testing::EngineBench::eventually([&] { return shown_bytes(b, id) >= 1 * MiB; },
                                               std::chrono::seconds(60)));
  const auto paused_at = std::chrono::steady_clock::now();
  pause_transfer(b.engine(), id);
  b.settle(id, std::chrono::seconds(60));
  EXPECT_LT(std::chrono::steady_clock::now() - paused_at, std::chrono::seconds(8));
  ASSERT_EQ(b.task(id).status, St::Paused);
  EXPECT_TRUE(b.drive().pool().http3_usable->load());

  b.fake().set_bandwidth_cap(0);
  b.fake().clear_requests();
  resume_transfer(b.engine(), id);
  const TransferTask done = b.run(id);
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(testing::read_file(b.target / "data.bin"), bytes);
  const auto media = b.media_requests("f");
  EXPECT_TRUE(all_over(media, kOverQuic)) << ::testing::PrintToString(protocols_of(media));
  EXPECT_TRUE(b.drive().pool().http3_usable->load());
}

// Caddy answers over TCP but every datagram to its port is dropped: each stream's first send waits
// out the QUIC connect time-out, then goes over HTTP/2 in the same attempt, and HTTP/3 stays off
// until the settings are saved with it on again.
TEST(TransfersOverHttp3, ABlackHoledQuicPathFallsBackToHttp2UntilTheSettingsReArmIt) {
  WarningLog warnings;
  TransferBench b(Route::ViaCaddyUdpBlackHole);
  b.engine().replace_settings(http3_settings(2));
  const auto& usable = b.drive().pool().http3_usable;

  const std::string bytes = b.seed("f", 5 * MiB);
  const auto started = std::chrono::steady_clock::now();
  const TransferTask done = b.run(b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes)));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(testing::read_file(b.target / "data.bin"), bytes);
  EXPECT_EQ(done.protocol, "H2");
  EXPECT_FALSE(usable->load());
  EXPECT_GT(b.caddy->black_hole()->datagrams(), 0u);
  // One connect time-out (6 s) and the HTTP/2 sends, not a stall guard's minute.
  EXPECT_LT(took, std::chrono::seconds(20));
  const auto media = b.media_requests("f");
  EXPECT_TRUE(all_over(media, "HTTP/2.0")) << ::testing::PrintToString(protocols_of(media));

  const std::string warning = "HTTP/3 QUIC không khả dụng, tự động fallback sang HTTP/2: ";
  const std::size_t first = warnings.count(warning);
  EXPECT_GE(first, 1u);
  EXPECT_LE(first, 2u);  // at most one per stream
  EXPECT_EQ(warnings.count(warning + "operation timed out for url (" + b.caddy->base_url() +
                           "/drive/v3/files/f?alt=media"),
            first)
      << warnings.text();

  // Once switched, a later download goes straight to HTTP/2 with no further warning.
  const std::string more = b.seed("g", 3 * MiB, 9);
  ASSERT_EQ(b.run(b.enqueue("g", "more.bin", more.size(), md5_hex(more))).status, St::Completed);
  EXPECT_EQ(warnings.count(warning), first);

  Json settings = b.ok("get_settings");
  settings["enableHttp3"] = true;
  b.ok("update_settings", {{"settings", settings}});
  EXPECT_TRUE(usable->load());
}

// An answer that stalls after its first MiB reached the server over QUIC: the stall guard's
// time-out is retried over HTTP/3 like any stall, and HTTP/3 stays on for every later request.
TEST(TransfersOverHttp3, AnAnswerThatStallsMidBodyIsRetriedOverQuicAndKeepsHttp3) {
  WarningLog warnings;
  TransferBench b(Route::ViaCaddyHttp3);
  http::ClientSettings quic = http::h3_client_settings(testing::caddy_roots(*b.caddy));
  quic.stall_timeout = std::chrono::seconds(2);
  http::HttpClientPool pool = b.drive().pool();
  pool.h3 = {http::HttpClient::build(quic)};
  b.use_pool(pool, b.drive().base_url(), b.caddy->base_url() + "/upload/drive/v3");
  b.engine().replace_settings(http3_settings(1));

  const std::string bytes = b.seed("f", 3 * MiB);
  b.fake().push_fault("GET /drive/v3/files/f",
                      {.truncate_after = 1 * MiB, .stall_before_close = std::chrono::seconds(6)});
  const TransferTask done = b.run(b.enqueue("f", "data.bin", bytes.size(), md5_hex(bytes)));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(testing::read_file(b.target / "data.bin"), bytes);
  EXPECT_TRUE(pool.http3_usable->load());
  EXPECT_EQ(warnings.count("HTTP/3 QUIC không khả dụng"), 0u) << warnings.text();
  const auto media = b.media_requests("f");
  EXPECT_EQ(media.size(), 2u);  // the stalled answer, and the rest of the file asked for again
  EXPECT_TRUE(all_over(media, kOverQuic)) << ::testing::PrintToString(protocols_of(media));

  const std::string more = b.seed("g", 3 * MiB, 9);
  ASSERT_EQ(b.run(b.enqueue("g", "more.bin", more.size(), md5_hex(more))).status, St::Completed);
  const auto later = b.media_requests("g");
  EXPECT_TRUE(all_over(later, kOverQuic)) << ::testing::PrintToString(protocols_of(later));
}

// A chunk that crawls over HTTP/3 turns HTTP/3 off, and the next chunks go over HTTP/2.
TEST(TransfersOverHttp3, ASlowQuicUploadSwitchesTheNextChunksToHttp2) {
  WarningLog warnings;
  TransferBench b(Route::ViaCaddyHttp3);
  b.engine().replace_settings(http3_upload_settings(4));
  const fs::path file = b.core.dir.path() / "slow.bin";
  const std::string bytes = b.write_local(file, 12 * MiB);
  b.fake().set_upload_bandwidth_cap(3 * MiB);
  const TransferTask done = b.run(b.enqueue_upload(file));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(stored(b, done), bytes);
  EXPECT_FALSE(b.drive().pool().http3_usable->load());
  EXPECT_EQ(warnings.count(kSlowUploadWarningStart), 1u) << warnings.text();
  EXPECT_EQ(warnings.count(" MiB/s), tự động chuyển các chunk tiếp theo sang HTTP/2"), 1u);
  const auto puts = chunk_puts(b);
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[0].client_protocol, kOverQuic);
  EXPECT_EQ(puts[1].client_protocol, "HTTP/2.0");
  EXPECT_EQ(puts[2].client_protocol, "HTTP/2.0");
}

// The pool's HTTP/3 clients trust what its HTTP/2 clients trust: the system roots, plus the extra
// roots named by SSL_CERT_FILE. Caddy's own root is neither until the environment names it.
TEST(TransfersOverHttp3, OnlyATrustedRootLetsAQuicClientConnect) {
  fakes::FakeGoogle fake;
  testing::CaddyProxy caddy(fake.port(), testing::CaddyProxy::Udp::Http3);
  fake.serve_static("/hello.txt", "hello over quic", "text/plain");
  const http::Request request{.url = caddy.base_url() + "/hello.txt"};
  {
    testing::ScopedEnv env;
    env.unset("SSL_CERT_FILE").unset("CURL_CA_BUNDLE");
    const http::HttpClientPool pool = http::build_client_pool();
    ASSERT_NE(pool.h3_at(0), pool.h2_at(0));
    try {
      pool.h3_at(0)->send(request);
      ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const http::HttpError& e) {
      EXPECT_EQ(e.kind(), http::ErrorKind::Connect) << e.what();
    }
  }
  testing::ScopedEnv env;
  env.set("SSL_CERT_FILE", caddy.root_ca_file()).unset("CURL_CA_BUNDLE");
  const http::HttpClientPool pool = http::build_client_pool();
  const http::Response response = pool.h3_at(5)->send(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello over quic");
  EXPECT_EQ(response.http_version, "H3/QUIC");
  EXPECT_EQ(fake.requests().back().client_protocol, kOverQuic);
}

// Drive may take long to answer an upload's final chunk while it assembles the file. QUIC's idle
// time-out (30 s) is shorter than that; keep-alive pings hold the connection, so the answer after
// 40 s still arrives over HTTP/3 (the chunk is then the session's only one, so no earlier slow
// chunk can have turned HTTP/3 off). Slow: run by its own test entry.
TEST(TransfersOverHttp3, DISABLED_AFinalChunkAnsweredAfterFortySecondsCompletesOverQuic) {
  TransferBench b(Route::ViaCaddyHttp3);
  b.engine().replace_settings(http3_upload_settings(8));
  const fs::path file = b.core.dir.path() / "late.bin";
  const std::string bytes = b.write_local(file, 6 * MiB);
  b.fake().push_fault("PUT /upload/drive/v3/files", {.delay = std::chrono::seconds(40)});
  const TransferTask done = b.run(b.enqueue_upload(file), std::chrono::seconds(120));
  ASSERT_EQ(done.status, St::Completed) << done.error_message.value_or("");
  EXPECT_EQ(stored(b, done), bytes);
  // Once: had the connection died, the chunk would have gone again over HTTP/2.
  const auto puts = chunk_puts(b);
  ASSERT_EQ(puts.size(), 1u) << ::testing::PrintToString(protocols_of(puts));
  EXPECT_EQ(puts[0].client_protocol, kOverQuic);
  EXPECT_EQ(done.protocol, "H3/QUIC");
}

}  // namespace
}  // namespace zephlane
