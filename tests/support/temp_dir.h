// TempDir: a fresh folder under the system temp folder, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace zephlane::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zephlane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // A file can still be going away as the folder goes: a database whose last owner was a
  // command's thread closes there and removes its journal, and a removal that meets a file
  // half-gone stops short. The next try finds it gone.
  ~TempDir() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
      if (ec != std::errc::no_such_file_or_directory) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zephlane::testing
