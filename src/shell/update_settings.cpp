/*
 * Derives the update endpoint's origin and host by plain string slicing. Both go through
 * origin_part, so an endpoint it rejects gives empty strings from both.
 */
#include "shell/update_settings.h"

#include <string_view>

namespace zephlane::shell {
namespace {

// The "scheme://authority" part, or empty.
std::string_view origin_part(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto authority_end = url.find_first_of("/?#", scheme_end + 3);
  std::string_view origin = url.substr(0, authority_end);
  if (origin.size() == scheme_end + 3 || origin.find('@') != std::string_view::npos) return {};
  return origin;
}

}  // namespace

std::string UpdateSettings::origin() const {
  return std::string(origin_part(endpoint));
}

std::string UpdateSettings::host() const {
  std::string_view origin = origin_part(endpoint);
  if (origin.empty()) return {};
  std::string_view authority = origin.substr(origin.find("://") + 3);
  // A bracketed IPv6 host keeps its brackets and loses its port: "[::1]:8443" gives "[::1]".
  if (authority.starts_with('[')) return std::string(authority.substr(0, authority.find(']') + 1));
  // Drops any port: "h:8443" gives "h".
  return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace zephlane::shell
