// What the soak tests share: a seed that is printed so a failing run can be repeated
// (ZEPHLANE_SOAK_SEED=<seed> repeats it), and the process's thread and descriptor counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zephlane::testing {

inline std::uint64_t soak_seed(const char* soak_name) {
  std::uint64_t seed = 0;
  if (const char* given = std::getenv("ZEPHLANE_SOAK_SEED"); given && *given) {
    seed = std::strtoull(given, nullptr, 10);
  } else {
    seed = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  }
  std::printf("%s: seed %llu (ZEPHLANE_SOAK_SEED=%llu repeats it)\n", soak_name,
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  return seed;
}

inline std::size_t entries_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Threads and open descriptors of this process (the descriptor count includes the one that
// lists them, on every call alike). GLib's shared pool threads ("pool", "pool-…") are left out:
// GLib starts them for the bus and secret store calls and ends them on its own schedule, idle
// ones 15 s after their last task, so one alive before a run may be gone after it.
struct ProcessCounts {
  std::size_t threads = 0;
  std::size_t fds = 0;
  bool operator==(const ProcessCounts&) const = default;
};

inline ProcessCounts process_counts() {
  std::size_t threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with("pool")) ++threads;
  }
  return {threads, entries_in("/proc/self/fd")};
}

// The counts once two readings a moment apart agree (or after 10 s): a thread or a descriptor
// that was just ending is gone by then, so counts taken before and after a run can be held equal.
inline ProcessCounts settled_process_counts() {
  ProcessCounts last = process_counts();
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ProcessCounts now = process_counts();
    if (now == last) return now;
    last = now;
  }
  return last;
}

}  // namespace zephlane::testing
