// The image and sharing commands' test bench: the Drive commands' bench (real core, signed in,
// against the fake's Drive model) with its thumbnail folder, helpers for the thumbnail cache
// files and a capture of the log.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/logging.h"
#include "drive/drive_commands_support.h"
#include "drive/drive_test_support.h"
#include "drive/thumbnail_cache.h"

namespace zephlane::drive::testing {

struct ShareBench : DriveBench {
  ShareBench() { std::filesystem::create_directories(thumbs()); }

  const std::filesystem::path& thumbs() const { return core.state->thumbs_dir; }
  std::string port() { return std::to_string(fake().port()); }
  std::string drive_path(const std::string& rest) { return "/drive/v3/files/" + rest; }
  std::vector<fakes::LoggedRequest> sent_to(const std::string& method, const std::string& path) {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : fake().requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }
};

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_thumbnail(const std::filesystem::path& dir, const std::string& id, const std::string& bytes,
                            const std::string& mime) {
  const auto [image, mime_file] = thumbnail_cache_paths(dir, id);
  write_file(image, bytes);
  write_file(mime_file, mime);
}

inline bool has_thumbnail_file(const std::filesystem::path& dir, const std::string& id) {
  const auto [image, mime] = thumbnail_cache_paths(dir, id);
  return std::filesystem::exists(image) || std::filesystem::exists(mime);
}

// Every log record at debug level and above while it lives, as plain lines.
class LogCapture {
 public:
  LogCapture() {
    log::LogConfig config;
    config.filter = *log::Filter::parse_strict("debug");
    config.color = false;
    log::install_for_tests(config, out_);
  }
  ~LogCapture() { log::reset_for_tests(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

}  // namespace zephlane::drive::testing
