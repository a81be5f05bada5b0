// The release manifest the update endpoint serves: the newest version, its notes and date, and
// for each platform the package's address and its signature (the base64 of the whole .minisig
// file). The updater reads only the running platform's entry, and only for a newer version:
// a release that is not newer says "up to date" whether or not it has a package for us.
//
//   ReleaseManifest m = parse_release_manifest(body, running_platform());  // throws AppError
//   if (m.parsed_version > current) use(require_package(m, running_platform()));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/semantic_version.h"

namespace zephlane {

struct ReleasePackage {
  std::string url;        // a gzip of the new executable
  std::string signature;  // base64 of the whole .minisig file
};

struct ReleaseManifest {
  std::string version;  // as written; `parsed_version` holds its order
  SemanticVersion parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<ReleasePackage> package;  // none when the manifest has no entry for the platform
};

// The key of this build's entry under "platforms": "linux-x86_64" or "linux-aarch64".
std::string_view running_platform();

// Throws AppError (invalid input) with a text that names what is wrong: a text that is not
// JSON, a missing or mistyped field, a version that is not a semantic version, or an entry for
// `platform` that is not a package. No entry for `platform` is no error here.
ReleaseManifest parse_release_manifest(std::string_view text, std::string_view platform);

// The manifest's package; throws AppError (invalid input) "Bản phát hành <version> không có gói
// cho <platform>" when it has none.
const ReleasePackage& require_package(const ReleaseManifest& manifest, std::string_view platform);

}  // namespace zephlane
