// Drive links: picks the Drive file ids (and resource keys) out of a pasted text that mixes
// share links, Docs links, folder links and bare ids, separated by blanks, new lines, commas
// or semicolons and possibly wrapped in quotes or brackets. Ids come out in order of first
// appearance, each once; anything unrecognised is ignored.
//
//   parse_drive_links("https://drive.google.com/file/d/1AbC.../view?resourcekey=0-x, 1XyZ...")
//   // {{"1AbC...", "0-x"}, {"1XyZ...", none}}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlane {

struct DriveLink {
  std::string id;
  std::optional<std::string> resource_key;
  bool operator==(const DriveLink&) const = default;
};

// An http(s) address as the web's URL standard reads it, reduced to what link parsing uses.
struct WebUrl {
  std::string host;               // ASCII, lower case
  std::vector<std::string> path;  // segments after dot-segment removal, not percent-decoded
  std::optional<std::string> query;
};

// Parses `text` as an absolute http or https URL. None when the standard parser fails, when the
// scheme is another one, or (see the .cpp) for hosts this parser does not map.
std::optional<WebUrl> parse_web_url(std::string_view text);

// A query as form-encoded pairs: split at "&" (empty parts skipped), each at its first "=",
// "+" and percent escapes decoded; invalid UTF-8 after decoding becomes U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query);

// Never fails; an empty list when nothing is recognised.
std::vector<DriveLink> parse_drive_links(std::string_view text);

}  // namespace zephlane
