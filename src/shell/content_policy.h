// The page document's Content-Security-Policy: the fixed directives plus a script-src that
// admits the page's own origin and, by SHA-256 digest, the script asset and the document's
// inline script. The digests are computed at build time over the exact bytes served
// (script_hash_source, inline_scripts), and the shell assembles the header when serving.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zephlane::shell {

// The configured directives, joined by "; ", without script-src. The page may connect to the
// shell's IPC and to the update host, `update_origin` ("https://host[:port]"; none when empty).
std::string base_content_policy(std::string_view update_origin);

// The base policy followed by "; script-src 'self'" and each hash source, space-separated.
std::string document_content_policy(std::span<const std::string_view> hashes, std::string_view update_origin);

// "'sha256-" + base64 (standard, padded) of the SHA-256 of `bytes` + "'".
std::string script_hash_source(std::string_view bytes);

// The text of each classic inline script (`<script>` without attributes) of an HTML
// document, exactly as it stands between the tags, in document order.
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace zephlane::shell
