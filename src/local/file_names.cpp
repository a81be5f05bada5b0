#include "local/file_names.h"

#include "core/utf8.h"

namespace zephlane {
namespace {

bool is_refused_character(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_invalid_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.ends_with('.')) return true;
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = decode_utf8_at(name, i);
    if (is_refused_character(c)) return true;
    i += length;
  }
  return false;
}

}  // namespace zephlane
