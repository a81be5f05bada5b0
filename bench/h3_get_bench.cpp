// GETs over HTTP/3 through HttpClient, bodies streamed and dropped; prints bytes, time and
// throughput. Run by hand against gtlsserver beside gtlsclient:
//   build/bench/h3_get_bench URL CA_PEM_FILE [PARALLEL] [REPEAT] [PUT_BYTES]
// PARALLEL requests run at once through one client (each on its own connection); with
// PUT_BYTES each request is a PUT of that many bytes pulled from a BodySource.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "http/client_pool.h"
#include "http/http_client.h"

int main(int argc, char** argv) {
  using namespace zephlane::http;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s URL CA_PEM_FILE [PARALLEL] [REPEAT]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  std::ifstream ca(argv[2]);
  const std::string pem((std::istreambuf_iterator<char>(ca)), std::istreambuf_iterator<char>());
  // A PARALLEL or REPEAT that is not a number reads as 0 through atoi, which starts no threads or
  // sends no requests, so the line printed reports 0 bytes.
  const int parallel = argc > 3 ? std::atoi(argv[3]) : 1;
  const int repeat = argc > 4 ? std::atoi(argv[4]) : 1;
  const std::uint64_t put_bytes = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
  ClientSettings settings = h3_client_settings(scan_pem_certificates(pem));
  auto client = HttpClient::build(settings);
  // Each thread counts into its own slot, indexed by its i, so no counter is shared while they
  // run; the slots are summed only after every thread has joined.
  std::vector<std::uint64_t> bytes(parallel);
  std::vector<std::thread> threads;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < parallel; ++i) {
    // The thread takes i by value, because the loop variable changes before the thread reads it;
    // the client, url and counters are shared by reference.
    threads.emplace_back([&, i] {
      for (int r = 0; r < repeat; ++r) {
        Request request{.url = url};
        std::uint64_t sent = 0;
        if (put_bytes > 0) {
          request.method = "PUT";
          request.body_source = BodySource{put_bytes, [&](std::span<char> buffer) {
                                             // Each pull fills the smaller of the buffer and what
                                             // is left. For example, 100000 bytes with a
                                             // 65536-byte buffer give 65536, then 34464, then 0.
                                             const auto n =
                                                 std::min<std::uint64_t>(buffer.size(), put_bytes - sent);
                                             std::memset(buffer.data(), 'u', n);
                                             sent += n;
                                             // Sent bytes land in the same counter as received
                                             // ones, so a PUT's throughput includes its response
                                             // body.
                                             bytes[i] += n;
                                             return static_cast<std::size_t>(n);
                                           }};
        }
        request.on_body = [&](std::string_view block) {
          bytes[i] += block.size();
          return true;
        };
        try {
          const Response response = client->send(request);
          if (response.status != 200) std::fprintf(stderr, "status %d\n", response.status);
        } catch (const HttpError& e) {
          std::fprintf(stderr, "failed: %s\n", e.what());
          for (const auto& cause : e.causes()) std::fprintf(stderr, "  cause: %s\n", cause.c_str());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::uint64_t total = 0;
  for (auto b : bytes) total += b;
  // For example, 1073741824 bytes in 2.000 s prints 512.0 MiB/s.
  std::printf("%llu bytes in %.3f s: %.1f MiB/s\n", static_cast<unsigned long long>(total), seconds,
              total / seconds / 1048576.0);
  return 0;
}
