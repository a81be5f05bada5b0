/*
 * Builds the Content-Security-Policy text. base_content_policy gives the fixed directives, and
 * document_content_policy appends script-src with hash sources. Those hash sources come from
 * script_hash_source, applied to the served script bytes and to the scripts inline_scripts finds.
 */
#include "shell/content_policy.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace zephlane::shell {

std::string base_content_policy(std::string_view update_origin) {
  std::string policy =
      "default-src 'self'; img-src 'self' data: blob: https://*.googleusercontent.com; "
      "style-src 'self' 'unsafe-inline'; connect-src ipc: http://ipc.localhost";
  if (!update_origin.empty()) {
    policy += ' ';
    policy += update_origin;
  }
  return policy;
}

std::string document_content_policy(std::span<const std::string_view> hashes,
                                    std::string_view update_origin) {
  std::string policy = base_content_policy(update_origin);
  policy += "; script-src 'self'";
  for (std::string_view h : hashes) {
    policy += ' ';
    policy += h;
  }
  return policy;
}

std::string script_hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 turns every 3 bytes into 4 characters: the 32 digest bytes round up to 11 groups, which
  // makes 44 characters, plus the terminator that EVP_EncodeBlock writes.
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  // The returned count leaves out that terminator.
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

std::vector<std::string_view> inline_scripts(std::string_view html) {
  static constexpr std::string_view kOpen = "<script>";
  static constexpr std::string_view kClose = "</script>";
  std::vector<std::string_view> scripts;
  std::size_t pos = 0;
  // Only the bare "<script>" tag matches, so a script with attributes is not collected; an
  // unclosed script ends the scan.
  while ((pos = html.find(kOpen, pos)) != std::string_view::npos) {
    std::size_t start = pos + kOpen.size();
    std::size_t end = html.find(kClose, start);
    if (end == std::string_view::npos) break;
    scripts.push_back(html.substr(start, end - start));
    pos = end + kClose.size();
  }
  return scripts;
}

}  // namespace zephlane::shell
