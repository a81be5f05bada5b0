// Extra root certificates: the PEM scanner and the environment's certificate file.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/utf8.h"
#include "http/client_pool.h"

namespace zephlane::http {
namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

// Unset and non-UTF-8 values both give nullopt, so an invalid SSL_CERT_FILE falls through to
// CURL_CA_BUNDLE.
std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Reads the whole file as bytes. Gives nullopt when the file cannot be opened, a read fails, or
// the text is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

// Scans line by line and strips a trailing CR. A block runs from a line containing the begin
// marker through a line containing the end marker, and each kept line gets a '\n'. A second begin
// marker restarts the block, text outside blocks is skipped, and a block with no end marker is
// dropped.
std::vector<std::string> scan_pem_certificates(std::string_view text) {
  std::vector<std::string> blocks;
  std::string buffer;
  bool in_block = false;
  std::size_t start = 0;
  // The `<=` test also handles a last line that has no newline. After it, start becomes size + 1
  // and the loop ends. Empty text gives one empty line and no blocks.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;

    if (line.find(kBeginMarker) != std::string_view::npos) {
      buffer.clear();
      in_block = true;
    }
    if (!in_block) continue;
    buffer.append(line);
    buffer.push_back('\n');
    if (line.find(kEndMarker) != std::string_view::npos) {
      blocks.push_back(buffer);
      in_block = false;
    }
  }
  return blocks;
}

// Once a path has been chosen, an unreadable or non-UTF-8 file gives no roots; the other variable
// is not tried. With neither variable set, the result is empty.
std::vector<std::string> extra_roots_from_env() {
  // A usable SSL_CERT_FILE wins even when its file cannot be read.
  std::optional<std::string> path = utf8_env("SSL_CERT_FILE");
  if (!path) path = utf8_env("CURL_CA_BUNDLE");
  if (!path) return {};
  std::optional<std::string> text = read_utf8_file(*path);
  if (!text) return {};
  return scan_pem_certificates(*text);
}

}  // namespace zephlane::http
