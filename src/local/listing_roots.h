// The starting points offered beside every local listing: the home folder and its Desktop,
// Documents and Downloads when they are folders, then the mounted volumes (the visible
// sub-folders of the media folders, links to folders included), sorted by lower-cased name.
// Anything missing is left out without a word; nothing is cached.
//
//   std::vector<LocalEntry> roots = listing_roots(ListingPlaces::from_environment());
#pragma once

#include <vector>

#include "local/listing_places.h"
#include "local/local_entry.h"

namespace zephlane {

std::vector<LocalEntry> listing_roots(const ListingPlaces& places);

}  // namespace zephlane
