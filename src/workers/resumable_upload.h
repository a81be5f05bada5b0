// The resumable upload of one file: a session is started (or a stored one asked how far it got),
// stored in the task's row so a restart continues it, and the file goes up in chunks of
// `uploadChunkMb` (4..256 MiB, multiples of 256 KiB) that double after a chunk done in under 4 s
// and halve after one over 18 s. The server's acknowledged range decides where the next chunk
// starts; only a final answer with the file's id completes the task.
//
//   upload_resumable(job, facts, temp_archives_dir);
#pragma once

#include "workers/uploader.h"

namespace zephlane {

inline constexpr const char* kNoSessionUriText =
    "Google Drive không trả về Resumable Session URI (Location header).";
inline constexpr const char* kEndedEarlyText = "Upload {} kết thúc sớm tại {}/{} bytes";
inline constexpr const char* kSlowHttp3UploadWarning =
    "HTTP/3 QUIC upload chậm ({:.2} MiB/s), tự động chuyển các chunk tiếp theo sang HTTP/2";

inline constexpr std::uint64_t kMinUploadChunk = 4'194'304;
inline constexpr std::uint64_t kMaxUploadChunk = 268'435'456;
inline constexpr std::uint64_t kUploadChunkQuantum = 262'144;

// The chunk size after a chunk took `seconds`: doubled under 4 s, halved over 18 s (when
// adaptive), then kept within 4..256 MiB and rounded down to a multiple of 256 KiB.
std::uint64_t next_chunk_size(std::uint64_t chunk_size, double seconds, bool adaptive);

void upload_resumable(const WorkerJob& job, UploadFacts& facts,
                      const std::filesystem::path& temp_archives_dir);

}  // namespace zephlane
