// Clearing finished transfers: every completed, cancelled or skipped task leaves the database
// (its chunk rows go with its row) and then the engine's task map. Files on disk stay: a
// completed download keeps its file, a cancelled one lost its partial file when cancelled. No
// event is sent; the page reads the list again afterwards.
//
//   clear_finished(engine);  // throws AppError when the DELETE fails; the map is then untouched
#pragma once

namespace zephlane {

class TransferEngine;

void clear_finished(TransferEngine& engine);

}  // namespace zephlane
