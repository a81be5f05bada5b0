// Which addresses the page may be, go to, or open. Only the embedded page's origin
// (zephlane://localhost, plus the development server in development builds) may call the
// native side or be shown in the window; web links leave for the system browser, and the
// opener takes only http, https, mailto and tel addresses.
#pragma once

#include <string_view>

namespace zephlane::shell {

inline constexpr std::string_view kAppScheme = "zephlane";
inline constexpr std::string_view kAppOrigin = "zephlane://localhost";
inline constexpr std::string_view kAppStartUri = "zephlane://localhost/";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";
inline constexpr std::string_view kDevServerStartUri = "http://localhost:1420/";

struct OriginPolicy {
  bool dev_server = false;  // development build: the page comes from the dev server

  // The address belongs to the page's own origin: exactly that scheme, host and port,
  // followed by a path (or nothing).
  bool is_page_origin(std::string_view uri) const;

  enum class Navigation { Allow, OpenExternally, Refuse };
  Navigation navigation(std::string_view uri) const;
};

// The opener's scope: "http://", "https://", "mailto:" or "tel:" followed by anything.
bool opener_allows(std::string_view url);

}  // namespace zephlane::shell
