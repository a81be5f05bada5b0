// A release's version as semantic versioning orders it: MAJOR.MINOR.PATCH, an optional
// pre-release ("-rc.1", older than the release itself) and build metadata ("+abc", ignored when
// ordering). The updater installs a release only when its version is higher than the running one.
//
//   auto v = SemanticVersion::parse("0.3.0-rc.1");   // std::nullopt when not a version
//   bool newer = *v > *SemanticVersion::parse("0.2.1");
//   v->to_string();                                  // "0.3.0-rc.1"
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlane {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // after "+"; not part of the order

  // Strict: no leading zeros in numbers, no empty identifiers. A leading "v" is accepted, as
  // release tags often carry one.
  static std::optional<SemanticVersion> parse(std::string_view text);
  // The version as parse read it, without a leading "v": "0.3.0-rc.1+abc".
  std::string to_string() const;

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

}  // namespace zephlane
