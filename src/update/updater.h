// The self-updater: asks the update endpoint for the release manifest, and installs a newer
// release after its package has been checked against the public key built into the app.
// Nothing that does not verify, or does not run here as the version the manifest names, is ever
// installed; a failure leaves the executable as it was.
//
//   Updater updater(config, client);
//   if (auto update = updater.check()) {                   // throws AppError
//     updater.download_and_install(*update, on_progress);  // throws AppError
//   }
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "http/http_client.h"
#include "update/release_manifest.h"

namespace zephlane {

struct UpdaterConfig {
  std::string endpoint;    // the manifest's address
  std::string public_key;  // base64 of the whole minisign public-key file
  std::string current_version;
  std::string platform;              // the manifest's key for this build
  std::filesystem::path executable;  // what an install replaces
  std::uint64_t max_package_bytes = 512ULL << 20;
};

struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

struct UpdateProgress {
  enum class Kind { Started, Chunk, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> total;  // Started: the package's length when the host gives one
  std::uint64_t bytes = 0;             // Chunk: the size of the piece just received
};

class Updater {
 public:
  Updater(UpdaterConfig config, std::shared_ptr<http::HttpClient> client);

  // The newer release, or none when the manifest's version is not higher than ours.
  std::optional<AvailableUpdate> check(std::stop_token stop = {}) const;

  // Downloads the package beside the executable, verifies it, and installs it. Progress reports
  // arrive in order on the calling thread.
  void download_and_install(const AvailableUpdate& update,
                            const std::function<void(const UpdateProgress&)>& progress,
                            std::stop_token stop = {}) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::shared_ptr<http::HttpClient> client_;
};

}  // namespace zephlane
