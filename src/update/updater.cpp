/*
 * Implements the updater's two steps. check fetches the manifest and compares its version with the
 * running one. It returns an AvailableUpdate only for a newer release that has a package for this
 * platform. download_and_install streams the package into a file through the on_headers and
 * on_body callbacks, which track the announced length and the size cap. It then checks the length
 * and the minisign signature and hands the file to install_package. HTTP errors become AppError
 * throughout.
 */
#include "update/updater.h"

#include <charconv>

#include "core/error.h"
#include "update/minisign.h"
#include "update/package_install.h"

namespace zephlane {
namespace {

std::string format_bytes_limit(std::uint64_t bytes) {
  // Exact mebibyte multiples print in MiB: the default 512 << 20 gives "512 MiB", while 1000 gives
  // "1000 byte".
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " byte";
}

// A missing or non-numeric Content-Length, or one with trailing text, yields none; the body is
// then bounded by max_package_bytes alone.
std::optional<std::uint64_t> content_length(const http::HeaderList& headers) {
  const std::optional<std::string> value = http::find_header(headers, "Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

}  // namespace

Updater::Updater(UpdaterConfig config, std::shared_ptr<http::HttpClient> client)
    : config_(std::move(config)), client_(std::move(client)) {}

std::optional<AvailableUpdate> Updater::check(std::stop_token stop) const {
  http::Response response;
  try {
    response = client_->send({.url = config_.endpoint}, stop);
  } catch (const http::HttpError& e) {
    throw e.to_app_error();
  }
  if (response.status != 200) {
    throw AppError::invalid_input("Máy chủ cập nhật trả lời mã " + std::to_string(response.status));
  }
  ReleaseManifest manifest = parse_release_manifest(response.body, config_.platform);
  auto current = SemanticVersion::parse(config_.current_version);
  // If the running version does not parse, any manifest version is treated as newer.
  if (current && manifest.parsed_version <= *current) return std::nullopt;
  // Reached only after the version test, so an up-to-date release without a package for us is not
  // an error.
  const ReleasePackage& package = require_package(manifest, config_.platform);
  // As parsed: a manifest's "v0.3.0" is release 0.3.0, which is what the new program prints.
  return AvailableUpdate{manifest.parsed_version.to_string(),
                         config_.current_version,
                         manifest.pub_date,
                         manifest.notes,
                         package.url,
                         package.signature};
}

void Updater::download_and_install(const AvailableUpdate& update,
                                   const std::function<void(const UpdateProgress&)>& progress,
                                   std::stop_token stop) const {
  // The key is read first: a build with a broken key must not even download.
  const MinisignPublicKey key = parse_minisign_public_key(config_.public_key);
  PackageFile package = create_package_file(config_.executable);

  std::optional<std::uint64_t> expected;
  std::uint64_t received = 0;
  std::optional<AppError> refused;
  http::Request request{.url = update.url};
  // The signature covers the package's own bytes, not a re-encoded form.
  request.accept_encoding = false;
  // Non-2xx answers leave `expected` unset and send no Started report; their status is rejected
  // after send returns.
  request.on_headers = [&](int status, const http::HeaderList& headers) {
    if (status / 100 != 2) return;
    expected = content_length(headers);
    progress({UpdateProgress::Kind::Started, expected, 0});
  };
  request.on_body = [&](std::string_view block) {
    received += block.size();
    // With Content-Length 1000, a block that brings the total to 1001 is refused before any of it
    // is written. Returning false stops the transfer, and the reason is kept in `refused` and
    // thrown after send returns.
    if (expected && received > *expected) {
      refused = AppError::invalid_input("Gói cập nhật dài hơn kích thước máy chủ báo");
    } else if (received > config_.max_package_bytes) {
      refused = AppError::invalid_input("Gói cập nhật vượt quá giới hạn " +
                                        format_bytes_limit(config_.max_package_bytes));
    }
    if (refused) return false;
    package.write(block);
    progress({UpdateProgress::Kind::Chunk, std::nullopt, block.size()});
    return true;
  };
  http::Response response;
  try {
    response = client_->send(request, stop);
  } catch (const http::HttpError& e) {
    throw e.to_app_error();
  }
  // A refusal from on_body is reported ahead of the status and length checks.
  if (refused) throw *refused;
  if (response.status / 100 != 2) {
    throw AppError::invalid_input("Máy chủ cập nhật trả lời mã " + std::to_string(response.status) +
                                  " cho gói cập nhật");
  }
  // A body shorter than the announced length means the transfer ended early; a longer one was
  // already refused in on_body.
  if (expected && received != *expected) throw AppError::invalid_input("Gói cập nhật tải về không đầy đủ");
  progress({UpdateProgress::Kind::Finished, std::nullopt, 0});

  // The signature is checked over the file as written to disk, and install_package runs only if
  // that check does not throw.
  verify_minisign_file(key, update.signature, package.path());
  install_package(package.path(), config_.executable, {.version = update.version});
}

}  // namespace zephlane
