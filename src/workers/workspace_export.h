// The export of a Google Workspace document: Drive converts it (documents, spreadsheets and
// presentations to Office files, everything else to PDF) and the answer is written straight
// into the destination, with no partial file and no chunk rows; the task's size grows with
// what arrived. Every run starts over and empties the destination again.
//
//   export_workspace_file(job, file_id, local_path, "application/pdf");
#pragma once

#include <string>

#include "engine/transfer_engine.h"

namespace zephlane {

// Completes the task, or throws AppError (Paused/Cancelled on a stop).
void export_workspace_file(const WorkerJob& job, const std::string& file_id, const std::string& local_path,
                           const std::string& export_mime_type);

}  // namespace zephlane
