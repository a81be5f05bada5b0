// The requests of an upload and their streamed bodies: the single-request multipart upload, the
// start of a resumable session, its status query, the PUT of one chunk and the PUT that finishes
// an empty file. Bodies are pulled by the HTTP client in slices of at most 256 KiB, each paced
// by the shared throttle and reported to a progress callback; a stopped task fails the send.
//
//   http::Request r = build_chunk_put_request(session, mime, offset, length, size,
//                                             file_body_stream(path, offset, length, pacing));
//   std::uint64_t next = parse_range_end(response.header("Range"));
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json_read.h"
#include "http/http_client.h"

namespace zephlane::drive {

inline constexpr std::size_t kBodySliceBytes = 262'144;

// What every body stream of an upload shares: the wait for the shared bandwidth budget (false
// when the task stopped while waiting), the task's stop signal, and the progress callback, which
// receives the running total of file bytes handed over in this body.
struct BodyPacing {
  std::function<bool(std::uint64_t bytes)> acquire;
  std::stop_token cancel;
  std::function<void(std::uint64_t)> progress;
};

// The three pieces of a multipart body: head, the file's bytes, tail.
struct MultipartPieces {
  std::shared_ptr<const std::string> head;
  std::shared_ptr<const std::string> file;
  std::shared_ptr<const std::string> tail;
  std::uint64_t size() const { return head->size() + file->size() + tail->size(); }
};

MultipartPieces multipart_pieces(const std::string& boundary, const Json& metadata,
                                 const std::string& mime_type, std::shared_ptr<const std::string> file_bytes);

// Streams the pieces; only slices of the file piece move the progress.
http::BodySource bytes_body_stream(MultipartPieces pieces, BodyPacing pacing);
// Streams `length` bytes of the file from `offset`; ends early when the file is shorter. Throws
// AppError Io when the file cannot be opened or positioned.
http::BodySource file_body_stream(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                  BodyPacing pacing);

http::Request build_multipart_request(const std::string& upload_base, const std::string& boundary,
                                      http::BodySource body);
http::Request build_resumable_init_request(const std::string& upload_base, const std::string& mime_type,
                                           std::uint64_t size, const Json& metadata);
// The session requests carry no bearer token: the session address is its own credential.
http::Request build_upload_status_request(const std::string& session_uri, std::uint64_t size);
http::Request build_chunk_put_request(const std::string& session_uri, const std::string& mime_type,
                                      std::uint64_t start, std::uint64_t length, std::uint64_t size,
                                      http::BodySource body);
http::Request build_empty_upload_request(const std::string& session_uri, const std::string& mime_type);

// The id of the file a final upload answer (200 or 201) names. Throws JsonError when the body
// is not a file record.
std::string uploaded_file_id(const http::Response& response);

// The offset after the last byte of a "bytes=a-b" acknowledgement: b + 1 (saturating); 0 when
// absent or unreadable.
std::uint64_t parse_range_end(const std::optional<std::string>& value);

}  // namespace zephlane::drive
