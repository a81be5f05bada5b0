// Zip benchmark: one run of the real archive builder over the given paths. Prints one JSON line
// with the builder's own time (seconds, monotonic clock), the archive's size and the input bytes;
// bench/zip_bench.py runs it beside zlib alone and Info-ZIP's zip.
//
//   build-*/bench/zephlane_zip_bench max|store|balanced ARCHIVE PATH...
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"
#include "local/zip_builder.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s max|store|balanced ARCHIVE PATH...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> inputs(argv + 3, argv + argc);
  auto cell = std::make_shared<zephlane::ZipProgressCell>();
  const zephlane::ZipReportContext report{
      .events = nullptr, .job_id = "bench", .archive_name = "bench.zip", .cell = cell};
  try {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t size =
        zephlane::build_zip_archive(inputs, argv[2], argv[1], std::stop_token{}, report);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"seconds\": %.6f, \"archive_bytes\": %llu, \"input_bytes\": %llu}\n", seconds,
                static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(cell->load().total_bytes));
  } catch (const zephlane::AppError& e) {
    std::fprintf(stderr, "%s\n", e.display().c_str());
    return 1;
  }
  return 0;
}
