// The transfer workers' test bench: the real core signed in against the fake Google, with the
// real workers. Files are seeded on the fake (or written locally) with known random bytes; a
// test enqueues them through the commands, runs a scheduler pass and waits for the task to
// settle, then compares what landed (on disk or on the fake), the rows and the request log.
#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive/drive_commands_support.h"
#include "engine/scheduler.h"
#include "engine/transfer_engine.h"
#include "http/http_test_support.h"
#include "support/caddy_proxy.h"
#include "workers/drive_workers.h"

namespace zephlane::testing {

namespace fs = std::filesystem;

inline std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = gen();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

inline std::string hex_of(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

inline std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return hex_of(digest, length);
}

// The MD5 of a file read in blocks, for files too large to hold twice.
inline std::string md5_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  std::vector<char> block(1 << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  return hex_of(digest, length);
}

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "bytes=a-b" of a logged request, none without one.
struct AskedRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
inline std::optional<AskedRange> asked_range(const fakes::LoggedRequest& r) {
  static const std::regex pattern("bytes=(\\d+)-(\\d+)");
  std::smatch m;
  const std::string value = r.header("range");
  if (!std::regex_match(value, m, pattern)) return std::nullopt;
  return AskedRange{std::stoull(m[1]), std::stoull(m[2])};
}

// How the core reaches the fake: directly (HTTP/1.1 over TLS), through Caddy (HTTP/2 over TLS),
// or through Caddy with the HTTP/3 slots holding real QUIC clients, where Caddy answers HTTP/3
// or UDP to its port is dropped. The HTTP/3 routes send uploads through Caddy as well.
enum class Route { Direct, ViaCaddy, ViaCaddyHttp3, ViaCaddyUdpBlackHole };

struct TransferBench : drive::testing::DriveBench {
  fs::path target = core.dir.path() / "downloads";
  std::unique_ptr<CaddyProxy> caddy;

  explicit TransferBench(Route route = Route::Direct, WithFakeGoogle with = {}) : DriveBench(with) {
    if (route == Route::Direct) return;
    const bool http3 = route == Route::ViaCaddyHttp3 || route == Route::ViaCaddyUdpBlackHole;
    caddy = std::make_unique<CaddyProxy>(fake().port(), route == Route::ViaCaddyHttp3 ? CaddyProxy::Udp::Http3
                                                        : http3 ? CaddyProxy::Udp::BlackHole
                                                                : CaddyProxy::Udp::Off);
    const auto roots = caddy_roots(*caddy);
    http::HttpClientPool pool = offline_pool();
    pool.h2 = {http::HttpClient::build(http::h2_client_settings(roots))};
    pool.h3 = http3 ? std::vector{http::HttpClient::build(http::h3_client_settings(roots))} : pool.h2;
    pool.meta = http::HttpClient::build(http::meta_client_settings(roots));
    use_pool(pool, caddy->base_url() + "/drive/v3", http3 ? caddy->base_url() + "/upload/drive/v3" : "");
  }

  // Rebuilds the Drive client and the engine over `pool`, with the Drive API at `drive_base` and
  // the upload API at `upload_base` (the fake's own when empty).
  void use_pool(const http::HttpClientPool& pool, const std::string& drive_base,
                const std::string& upload_base = "") {
    const GoogleEndpoints endpoints{fake().auth_url(), fake().token_url(), drive_base,
                                    upload_base.empty() ? fake().upload_api_url() : upload_base};
    core.state->drive = std::make_shared<drive::DriveClient>(
        pool, core.state->token_store, endpoints,
        drive::DriveClientOptions{core.clock, [] { return kCoreFixtureJitter; }});
    core.state->engine = std::make_shared<TransferEngine>(
        core.db, pool, core.state->engine->settings(), core.clock,
        EngineParts{.drive = std::make_shared<drive::DriveClient>(*core.state->drive),
                    .events = core.events,
                    .workers = std::make_shared<DriveTransferWorkers>(core.dir.path() / kTempArchivesDir)});
  }

  TransferEngine& engine() { return *core.state->engine; }

  // Seeds a file on the fake and returns the bytes.
  std::string seed(const std::string& id, std::size_t size, std::uint32_t seed_value = 7,
                   std::optional<std::string> md5 = {}) {
    std::string bytes = random_bytes(size, seed_value);
    fake().put_item({.id = id,
                     .name = id + ".bin",
                     .parents = {"root"},
                     .size = size,
                     .md5_checksum = md5 ? *md5 : md5_hex(bytes)});
    fake().seed_file_content(id, bytes);
    return bytes;
  }

  // Enqueues one item (size, md5 as Drive lists them) and returns the task id.
  std::string enqueue(const std::string& id, const std::string& name, std::uint64_t size,
                      std::optional<std::string> md5, const std::string& mime = "application/octet-stream") {
    const Json answer =
        ok("enqueue_downloads", {{"items", Json::array({{{"fileId", id},
                                                         {"name", name},
                                                         {"size", size},
                                                         {"mimeType", mime},
                                                         {"md5Checksum", md5 ? Json(*md5) : Json(nullptr)},
                                                         {"isFolder", false}}})},
                                 {"targetDir", target.string()}});
    EXPECT_EQ(answer.size(), 1u) << answer.dump();
    return answer.at(0).at("id").get<std::string>();
  }

  // Writes a local file of `size` random bytes and returns them.
  std::string write_local(const fs::path& path, std::size_t size, std::uint32_t seed_value = 3) {
    std::string bytes = random_bytes(size, seed_value);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes;
  }

  // Enqueues one local path for upload into `parent` and returns the task id.
  std::string enqueue_upload(const fs::path& path, const std::string& parent = "root") {
    const Json answer =
        ok("enqueue_uploads", {{"paths", Json::array({path.string()})}, {"driveParentId", parent}});
    EXPECT_EQ(answer.size(), 1u) << answer.dump();
    return answer.at(0).at("id").get<std::string>();
  }

  // The logged requests to the upload endpoints, in order.
  std::vector<fakes::LoggedRequest> upload_requests() {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : fake().requests()) {
      if (r.path.rfind("/upload/", 0) == 0) out.push_back(r);
    }
    return out;
  }

  TransferTask task(const std::string& id) {
    auto cell = engine().find_task(id);
    std::lock_guard lock(cell->mutex);
    return cell->task;
  }

  // Starts what is queued and waits until the task's job has ended.
  TransferTask run(const std::string& id, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    run_scheduler_pass(engine());
    settle(id, timeout);
    return task(id);
  }

  void settle(const std::string& id, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!engine().is_spawned(id) && !is_active(task(id).status) &&
          task(id).status != TransferStatus::Queued)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "task " << id << " did not settle";
  }

  std::vector<DownloadChunk> rows(const std::string& id) {
    return core.db->with_lock([&](sqlite3* conn) { return load_chunk_plan(conn, id); });
  }

  std::vector<fakes::LoggedRequest> media_requests(const std::string& id) {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : fake().requests()) {
      if (r.path == "/drive/v3/files/" + id && r.query.find("alt=media") != std::string::npos)
        out.push_back(r);
    }
    return out;
  }
};

}  // namespace zephlane::testing
