#include "local/name_order.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <numeric>

#include "core/utf8.h"

namespace zephlane {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Runs an ICU conversion into `out`, growing it once when ICU reports the size it needs.
template <typename Unit, typename Fn>
void convert(std::basic_string<Unit>& out, Fn&& fn) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  }
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

std::string lowercase_name(std::string_view text) {
  // Below U+0080 the full mapping is A-Z to a-z and nothing else, and no context rule applies.
  if (is_ascii(text)) return ascii_lower(text);
  const std::string valid = utf8_lossy(text);
  std::u16string wide(valid.size() + 1, u'\0');
  convert(wide, [&](char16_t* dest, int32_t cap, UErrorCode* status) {
    int32_t length = 0;
    u_strFromUTF8(dest, cap, &length, valid.data(), static_cast<int32_t>(valid.size()), status);
    return length;
  });
  // The root locale: no Turkish or Lithuanian rules, but the final sigma context applies.
  std::u16string lower(wide.size() + 8, u'\0');
  convert(lower, [&](char16_t* dest, int32_t cap, UErrorCode* status) {
    return u_strToLower(dest, cap, wide.data(), static_cast<int32_t>(wide.size()), "", status);
  });
  std::string out(lower.size() * 3 + 1, '\0');
  convert(out, [&](char* dest, int32_t cap, UErrorCode* status) {
    int32_t length = 0;
    u_strToUTF8(dest, cap, &length, lower.data(), static_cast<int32_t>(lower.size()), status);
    return length;
  });
  return out;
}

void sort_local_entries(std::vector<LocalEntry>& entries, bool folders_first) {
  // All sort keys in one buffer: a folder of 100,000 names would otherwise make as many strings.
  std::string arena;
  std::size_t total = 0;
  for (const LocalEntry& entry : entries) total += entry.name.size();
  arena.reserve(total);
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in `arena`
  spans.reserve(entries.size());
  for (const LocalEntry& entry : entries) {
    const std::size_t offset = arena.size();
    if (is_ascii(entry.name)) {
      for (char c : entry.name) arena.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      arena += lowercase_name(entry.name);
    }
    spans.emplace_back(offset, arena.size() - offset);
  }
  const auto key = [&](std::size_t i) {
    return std::string_view(arena).substr(spans[i].first, spans[i].second);
  };
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (folders_first && entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    return key(a) < key(b);
  });
  // Into place along the permutation's cycles: a second vector of a large listing costs more
  // than the moves.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    LocalEntry first = std::move(entries[start]);
    std::size_t at = start;
    for (;;) {
      const std::size_t from = order[at];
      order[at] = at;
      if (from == start) {
        entries[at] = std::move(first);
        break;
      }
      entries[at] = std::move(entries[from]);
      at = from;
    }
  }
}

}  // namespace zephlane
