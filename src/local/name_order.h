// The display order of local names: each name lower-cased with the full Unicode mapping over the
// whole text (one letter may become several; a capital sigma ending a word becomes the final
// small sigma), then compared as UTF-8 bytes, which is code point order. No locale, no natural
// number order: "10.txt" comes before "9.txt", "z.txt" before "é.txt". Equal lower-cased names
// keep their order, so README and readme stay as the directory gave them.
//
//   sort_local_entries(entries, /*folders_first=*/true);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "local/local_entry.h"

namespace zephlane {

// Stable sort by lower-cased name; with `folders_first`, every folder before every other entry.
void sort_local_entries(std::vector<LocalEntry>& entries, bool folders_first);

}  // namespace zephlane
