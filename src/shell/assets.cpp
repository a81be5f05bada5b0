/*
 * Looks up embedded assets by request path and picks a content type from a file's extension.
 */
#include "shell/assets.h"

namespace zephlane::shell {

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  if (path == "/") path = kDocumentPath;
  for (const Asset& asset : table.assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".woff2", "font/woff2"},
  };
  for (const Type& t : kTypes) {
    // Suffix match in table order: "/a.min.js" ends with ".js" and gets "text/javascript", while
    // "/font.woff" matches no entry and falls through.
    if (path.ends_with(t.extension)) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace zephlane::shell
