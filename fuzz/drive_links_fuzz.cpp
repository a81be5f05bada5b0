// Pasted Drive links: any text through parse_drive_links, and through the URL and query readers
// it is built on. The ids that come out are ids (the letters, digits, "-" and "_" a download
// request puts in its address), each once.
#include <algorithm>
#include <cstdint>
#include <set>

#include "core/utf8.h"
#include "engine/drive_links.h"
#include "fuzz_input.h"

using namespace zephlane;

namespace {

bool is_id_text(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::as_text(data, size);
  std::set<std::string> seen;
  for (const DriveLink& link : parse_drive_links(text)) {
    if (!is_id_text(link.id)) fuzzing::fail("not an id: " + link.id);
    if (!seen.insert(link.id).second) fuzzing::fail("id given twice: " + link.id);
    if (link.resource_key && !is_valid_utf8(*link.resource_key)) fuzzing::fail("resource key not UTF-8");
  }
  if (const auto url = parse_web_url(text)) {
    // A bracketed (IPv6) host is kept as written: it never ends in a Google domain.
    for (const char c : url->host.starts_with('[') ? std::string() : url->host) {
      if (c >= 'A' && c <= 'Z') fuzzing::fail("host not lower case: " + url->host);
    }
    if (url->query) {
      for (const auto& [key, value] : parse_form_pairs(*url->query)) {
        if (!is_valid_utf8(key) || !is_valid_utf8(value)) fuzzing::fail("form pair not UTF-8");
      }
    }
  }
  return 0;
}
