// The archive builder: turns the local files and folders a zip job was given into one ZIP file
// (stored or raw-deflated entries, ZIP64 where an entry is large), reporting "compressing"
// progress and stopping at fixed points when the job is cancelled. The inputs are listed first
// and read after; a link put in place of a listed file or folder meanwhile is not followed
// (source_opener.h). The archive being written is never one of its own inputs, nor counted
// with them. Blocking: it runs on the job's own thread from start to end.
//
//   std::uint64_t size = build_zip_archive({"/home/u/Docs", "/home/u/cv.pdf"},
//                                          "/home/u/Downloads/docs.zip", "balanced",
//                                          stop_source.get_token(), report);
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "local/zip_progress.h"

namespace zephlane {

// "max": deflate level 9, "store": stored entries, any other text: deflate level 6.
// Returns the finished archive's size. Throws AppError: Io, Cancelled or InvalidInput; on a
// failure after the archive file was opened (cancellation included) the file is removed first.
std::uint64_t build_zip_archive(const std::vector<std::string>& input_paths,
                                const std::filesystem::path& archive_path, const std::string& compression,
                                std::stop_token cancel, const ZipReportContext& report);

}  // namespace zephlane
