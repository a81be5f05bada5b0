/*
 * Answers by plain prefix tests on the raw string whether an address is the page's own origin,
 * where a navigation may go, and what the opener may open.
 */
#include "shell/origin.h"

namespace zephlane::shell {
namespace {

// `uri` is `origin` itself, or `origin` followed by a path, query or fragment.
bool within(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

bool OriginPolicy::is_page_origin(std::string_view uri) const {
  return within(uri, kAppOrigin) || (dev_server && within(uri, kDevServerOrigin));
}

OriginPolicy::Navigation OriginPolicy::navigation(std::string_view uri) const {
  if (is_page_origin(uri)) return Navigation::Allow;
  // Checked only after the origin test, so dev-server addresses stay in the window.
  if (uri.starts_with("http://") || uri.starts_with("https://")) return Navigation::OpenExternally;
  return Navigation::Refuse;
}

bool opener_allows(std::string_view url) {
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace zephlane::shell
