#include "engine/drive_links.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/utf8.h"

// The URL reading follows the web's URL standard for http and https without a base URL. It is
// written here rather than taken from libcurl's curl_url(), which reads the same texts
// differently: it refuses "https:drive.google.com/...", backslashes and a second "@", keeps
// "%2e%2e" segments, takes "|" and "%" in host names and refuses "!", "*" or "$" there.
// Where this parser can still differ from the standard: host names that are not plain ASCII
// (the standard maps them through IDNA, so a full-width "ｇｏｏｇｌｅ.com" would count) and ASCII
// labels starting with "xn--" (the standard checks their Punycode) are not read, so such links
// are ignored. IPv4 and IPv6 hosts are not validated: they can never end in a Google domain.

namespace zephlane {
namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" with two hex digits becomes the byte; any other "%" stays.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool is_id_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '_';
}
bool is_id(std::string_view s, std::size_t min_length) {
  return s.size() >= min_length && s.size() <= 128 && std::all_of(s.begin(), s.end(), is_id_char);
}
constexpr std::size_t kBareIdMin = 15;
constexpr std::size_t kLinkIdMin = 10;

bool is_double_dot(std::string_view s) {
  const std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}
bool is_single_dot(std::string_view s) {
  const std::string l = ascii_lower(s);
  return l == "." || l == "%2e";
}

bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// The host of an http(s) URL; none on failure or for hosts this parser does not map.
std::optional<std::string> parse_host(std::string_view text) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::nullopt;
    return std::string(text);
  }
  const std::string domain = percent_decode(text);
  for (unsigned char c : domain) {
    if (c >= 0x80 || is_forbidden_domain_byte(c)) return std::nullopt;
  }
  std::string host = ascii_lower(domain);
  for (std::size_t start = 0; start <= host.size();) {
    std::size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    if (std::string_view(host).substr(start, end - start).starts_with("xn--")) return std::nullopt;
    start = end + 1;
  }
  return host;
}

// Path segments of an http(s) URL after the leading "/": "\" also separates, "." and ".."
// segments (also written "%2e") are resolved.
std::vector<std::string> parse_path(std::string_view text) {
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) text.remove_prefix(1);
  std::vector<std::string> path;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find_first_of("/\\", start);
    const bool last = end == std::string_view::npos;
    const std::string_view buffer = text.substr(start, last ? std::string_view::npos : end - start);
    if (is_double_dot(buffer)) {
      if (!path.empty()) path.pop_back();
      if (last) path.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (last) path.emplace_back();
    } else {
      path.emplace_back(buffer);
    }
    if (last) break;
    start = end + 1;
  }
  return path;
}

std::vector<std::string> split_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, len] = decode_utf8_at(text, i);
    if (is_unicode_space(c) || c == U',' || c == U';') {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(i, len));
    }
    i += len;
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::string_view trim_piece(std::string_view s) {
  constexpr std::string_view kWrappers = "\"'()<>[]";
  constexpr std::string_view kTrailing = ",.;";
  while (!s.empty() && kWrappers.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && kWrappers.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  while (!s.empty() && kTrailing.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

bool is_google_host(std::string_view host) {
  // A plain suffix test: only the id is taken from the link, and no request goes to its host.
  return host.ends_with("google.com") || host.ends_with("googleusercontent.com");
}

std::optional<DriveLink> link_from_url(const WebUrl& url) {
  if (!is_google_host(url.host)) return std::nullopt;
  DriveLink link;
  bool id_pair_seen = false;
  if (url.query) {
    for (auto& [name, value] : parse_form_pairs(*url.query)) {
      if (name == "resourcekey" && !value.empty() && !link.resource_key) link.resource_key = value;
      if (name == "id" && !id_pair_seen) {
        id_pair_seen = true;
        if (is_id(value, kLinkIdMin)) link.id = value;
      }
    }
  }
  if (link.id.empty()) {
    for (std::size_t i = 0; i + 1 < url.path.size(); ++i) {
      if ((url.path[i] == "d" || url.path[i] == "folders") && is_id(url.path[i + 1], kLinkIdMin)) {
        link.id = url.path[i + 1];
        break;
      }
    }
  }
  if (link.id.empty()) return std::nullopt;
  return link;
}

std::optional<DriveLink> link_from_piece(std::string_view piece) {
  if (const auto url = parse_web_url(piece)) return link_from_url(*url);
  // Not an http(s) URL. A piece that names any scheme holds ":" and so is never a bare id,
  // whether or not the standard parser would accept it.
  if (piece.find("://") != std::string_view::npos || piece.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  if (!is_id(piece, kBareIdMin)) return std::nullopt;
  return DriveLink{std::string(piece), std::nullopt};
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and new lines go everywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  if (input.empty() || !is_ascii_alpha(input[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < input.size() && (is_ascii_alpha(input[colon]) || is_ascii_digit(input[colon]) ||
                                  input[colon] == '+' || input[colon] == '-' || input[colon] == '.')) {
    ++colon;
  }
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;
  const std::string scheme = ascii_lower(std::string_view(input).substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;

  std::string_view rest = std::string_view(input).substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  const std::size_t authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  const std::size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (at != std::string_view::npos && host_port.empty()) return std::nullopt;

  std::size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < host_port.size(); ++i) {
    if (host_port[i] == '[') in_brackets = true;
    if (host_port[i] == ']') in_brackets = false;
    if (host_port[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  const std::string_view host_text = host_port.substr(0, port_colon);
  if (host_text.empty()) return std::nullopt;
  if (port_colon != std::string_view::npos) {
    std::uint32_t port = 0;
    for (char c : host_port.substr(port_colon + 1)) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      if (port > 65535) return std::nullopt;
    }
  }
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;

  WebUrl url;
  url.host = std::move(*host);
  const std::size_t hash = rest.find('#');
  const std::string_view before_fragment = rest.substr(0, hash);
  const std::size_t question = before_fragment.find('?');
  url.path = parse_path(before_fragment.substr(0, question));
  if (question != std::string_view::npos) url.query = std::string(before_fragment.substr(question + 1));
  return url;
}

std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view s) {
    std::string plus(s);
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return utf8_lossy(percent_decode(plus));
  };
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      pairs.emplace_back(decode(part.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : decode(part.substr(eq + 1)));
    }
    start = end + 1;
  }
  return pairs;
}

std::vector<DriveLink> parse_drive_links(std::string_view text) {
  std::vector<DriveLink> links;
  std::unordered_set<std::string> seen;
  for (const auto& raw : split_pieces(text)) {
    const std::string_view piece = trim_piece(raw);
    if (piece.empty()) continue;
    auto link = link_from_piece(piece);
    if (!link) continue;
    if (seen.insert(link->id).second) links.push_back(std::move(*link));
  }
  return links;
}

}  // namespace zephlane
