/*
 * Fills an AppContext from the embedded files and the update settings, and builds a page's
 * Content-Security-Policy from the script hashes every page shares plus those listed for that one
 * page.
 */
#include "shell/app_context.h"

#include <utility>
#include <vector>

#include "shell/content_policy.h"

namespace zephlane::shell {

std::string AppContext::content_policy_for(std::string_view path) const {
  if (path == "/") path = kDocumentPath;
  const PageHashes* page = nullptr;
  for (const PageHashes& p : assets.page_hashes) {
    // No break: should a path appear twice, the last entry wins.
    if (p.path == path) page = &p;
  }
  // A path without a hash entry, such as a script or style sheet, gets an empty policy.
  if (!page) return {};
  std::vector<std::string_view> hashes(assets.script_hashes.begin(), assets.script_hashes.end());
  hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  return document_content_policy(hashes, update.origin());
}

AppContext build_app_context(const EmbeddedFiles& files, bool dev_server, UpdateSettings update) {
  AppContext context;
  context.update = std::move(update);
  context.origins.dev_server = dev_server;
  context.assets = files.page;
  context.default_icon_png = files.icon_32_png;
  context.large_icon_png = files.icon_128_png;
  return context;
}

}  // namespace zephlane::shell
