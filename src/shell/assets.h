// The embedded page: the built front end (a document, one script, one style sheet) compiled
// into the executable as a table of bytes, with the script hashes the document's security
// policy lists. The table is generated at build time from web/dist by tools/embed_page; the
// shell's URI scheme answers requests from it with find_asset.
#pragma once

#include <span>
#include <string_view>

namespace zephlane::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js"
  std::string_view content_type;
  std::string_view bytes;  // exactly as served
};

// The hash sources that apply to one page document in addition to those of every page.
struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const Asset> assets;
  std::span<const std::string_view> script_hashes;  // every page: the script assets' digests
  std::span<const PageHashes> page_hashes;          // per page: its inline scripts' digests
};

// What the build embeds: the page and the app icon (PNG bytes).
struct EmbeddedFiles {
  AssetTable page;
  std::string_view icon_32_png;
  std::string_view icon_128_png;
};

// Defined by the generated source compiled into the executable.
const EmbeddedFiles& embedded_files();

inline constexpr std::string_view kDocumentPath = "/index.html";

// The asset a request path names ("/" is the document); nullptr for any other path.
const Asset* find_asset(const AssetTable& table, std::string_view path);

// "text/html", "text/javascript", "text/css" by extension; other files "application/octet-stream".
std::string_view content_type_for(std::string_view path);

}  // namespace zephlane::shell
