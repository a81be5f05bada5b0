// What the upload and download enqueues share: new task ids, the engine's Drive client, the
// protocol label a new task starts with, and the three steps that make a new task known (its
// row, its place in the task map, its "transfer:update"), always in that order.
//
//   TransferTask t{.id = new_task_id(), ...};
//   register_new_task(engine, t);   // throws AppError; on failure the task is nowhere
#pragma once

#include <memory>
#include <string>

#include "drive/drive_client.h"
#include "engine/transfer_engine.h"

namespace zephlane {

// A random UUID version 4, lower case and hyphenated ("8-4-4-4-12").
std::string new_task_id();

// The engine's Drive client; throws AppError Auth (not signed in) when the engine has none.
const drive::DriveClient& engine_drive(const TransferEngine& engine);

// "H3/QUIC" when HTTP/3 is wanted, else "H2".
std::string initial_protocol(const AppSettings& settings);

// Writes the task's row, then puts a copy into the task map (replacing an entry of the same id)
// and announces it. A failed row write throws and leaves the task out of the map, unannounced.
std::shared_ptr<SharedTask> register_new_task(TransferEngine& engine, const TransferTask& task);

// The last three steps split, for callers that must hold their own lock across the first two.
std::shared_ptr<SharedTask> store_new_task(TransferEngine& engine, const TransferTask& task);
void announce_new_task(TransferEngine& engine, SharedTask& cell);

}  // namespace zephlane
