// Throttle benchmark: two streams share one throttle at a 2 MiB/s limit, each asking for 64 KiB
// blocks for 10 s of real time, as two download segments would. Prints each stream's average
// rate (about 1 MiB/s each when the bucket shares fairly) and the total (about 2 MiB/s).
// The bucket starts full to one second's worth; it is drained first so only the rate shows.
//
//   build-*/bench/throttle_bench [seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/throttle.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr double kLimitMbps = 2.0;
constexpr std::uint64_t kBlock = 64 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

struct StreamResult {
  std::uint64_t bytes = 0;
  double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  zephlane::Throttle throttle(kLimitMbps, zephlane::Clock::system());
  throttle.acquire(static_cast<std::uint64_t>(throttle.tokens()));

  std::vector<StreamResult> results(2);
  const auto start = Steady::now();
  const auto deadline =
      start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  {
    std::vector<std::jthread> streams;
    for (auto& result : results) {
      streams.emplace_back([&throttle, &result, start, deadline] {
        while (Steady::now() < deadline) {
          throttle.acquire(kBlock);
          result.bytes += kBlock;
        }
        result.seconds = std::chrono::duration<double>(Steady::now() - start).count();
      });
    }
  }

  std::printf("throttle: limit %.1f MiB/s, 2 streams, %llu KiB blocks, %.1f s, %u cores\n", kLimitMbps,
              static_cast<unsigned long long>(kBlock / 1024), seconds, std::thread::hardware_concurrency());
  double total_bytes = 0;
  double longest = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::printf("stream %zu: %.3f MiB/s (%.2f MiB in %.3f s)\n", i + 1,
                results[i].bytes / kMiB / results[i].seconds, results[i].bytes / kMiB, results[i].seconds);
    total_bytes += static_cast<double>(results[i].bytes);
    longest = std::max(longest, results[i].seconds);
  }
  std::printf("total: %.3f MiB/s (%.2f MiB in %.3f s)\n", total_bytes / kMiB / longest, total_bytes / kMiB,
              longest);
  return 0;
}
