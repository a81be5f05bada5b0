// The application context: everything the shell is built from, assembled once at start from
// compiled-in constants (identity, the main window, the page's source and security policy,
// the permission table and the embedded page). run() builds it on a thread of its own and
// the shell only reads it afterwards.
#pragma once

#include <string>
#include <string_view>

#include "shell/assets.h"
#include "shell/origin.h"
#include "shell/permissions.h"
#include "shell/update_settings.h"

namespace zephlane::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Zephlane — Google Drive Ziror Transfer";
  int width = 1220;
  int height = 790;
  int min_width = 960;
  int min_height = 620;
};

struct AppContext {
  std::string product_name = "Zephlane";
  std::string version = "0.2.1";
  std::string identifier = "com.zephlane.desktop";
  WindowConfig window;
  OriginPolicy origins;  // dev_server set in development builds
  PermissionTable permissions = PermissionTable::page_defaults();
  AssetTable assets;
  std::string_view default_icon_png;  // 32x32: window and tray icon
  std::string_view large_icon_png;    // 128x128
  UpdateSettings update;

  // Where the window's page starts: the embedded document or, in development, the dev server.
  std::string_view start_uri() const { return origins.dev_server ? kDevServerStartUri : kAppStartUri; }
  // The Content-Security-Policy header of a page document, or empty for other assets.
  std::string content_policy_for(std::string_view path) const;
};

AppContext build_app_context(const EmbeddedFiles& files, bool dev_server, UpdateSettings update = {});

}  // namespace zephlane::shell
