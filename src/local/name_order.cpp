#include "local/name_order.h"

#include <algorithm>
#include <numeric>

#include "core/unicode_case.h"

namespace zephlane {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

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
      arena += unicode_lowercase(entry.name);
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
