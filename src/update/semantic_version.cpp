/*
 * Parses, prints and orders semantic versions. parse peels the text from the outside in: an
 * optional leading "v", then build metadata after the first "+", then pre-release identifiers
 * after the first "-", leaving exactly three dot-separated numbers. Any failure returns
 * std::nullopt rather than throwing. Ordering compares the numeric core first, then the
 * pre-release identifiers one by one; build metadata never takes part.
 */
#include "update/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zephlane {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Rejects leading zeros ("01") but accepts "0". A value too large for uint64 makes from_chars
// report an error, so it also yields nullopt.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty parts: "1..2" gives three parts with an empty middle one, which callers then reject;
// "" gives a single empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Numeric identifiers sort below alphanumeric ones, and numerically among themselves.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // Digit strings here carry no leading zeros, so the longer one is the larger ("10" above "9"
    // by length) and equal lengths compare as text. No integer conversion is needed, so any length
    // works.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  SemanticVersion version;
  // Build metadata is cut off first because it may itself contain "-": in "1.0.0+a-b" the dash
  // belongs to the build.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto part : split(build, '.')) {
      if (!identifier_chars(part)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // The first dash left after the build is removed opens the pre-release, and later dashes stay in
  // it: "1.0.0-rc-1.2" has identifiers "rc-1" and "2".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // Only purely numeric identifiers are barred from leading zeros; "0a" is accepted.
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0'))
        return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
    return c;
  // A pre-release is older than its release.
  if (pre_release.empty() || other.pre_release.empty()) {
    // true orders above false, so the side without a pre-release is greater: 1.0.0 > 1.0.0-rc.1.
    return pre_release.empty() <=> other.pre_release.empty();
  }
  const std::size_t n = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the longer one is greater: "rc" < "rc.1".
  return pre_release.size() <=> other.pre_release.size();
}

}  // namespace zephlane
