/*
 * Builds the HTTP requests of an upload and the pull-style bodies they carry. multipart_pieces and
 * bytes_body_stream stream an in-memory file plus its metadata in one POST. file_body_stream reads
 * a byte range of a file on disk for a chunk PUT of a resumable session, whose init, status and
 * empty-file requests are built here too. Both streams keep their position in state shared by the
 * read lambda, check the stop token on every read and pass each slice through pace.
 * parse_range_end and uploaded_file_id read the server's answers.
 */
#include "drive/upload_requests.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/error.h"
#include "core/file_reader.h"
#include "core/utf8.h"
#include "drive/drive_file.h"

namespace zephlane::drive {
namespace {

// In this file both kinds of stop, the token and a refused acquire, surface as this one exception
// out of a body read.
[[noreturn]] void stopped() {
  throw std::runtime_error("cancelled");
}

// Checks the stop token first, then waits for `bytes` of budget when acquire is set; an empty
// acquire means no throttle.
void pace(const BodyPacing& pacing, std::size_t bytes) {
  if (pacing.cancel.stop_requested()) stopped();
  if (pacing.acquire && !pacing.acquire(bytes)) stopped();
}

http::Request upload_request(std::string method, std::string url) {
  // A 308 here is an upload's progress answer, never a redirect to follow.
  return http::Request{.method = std::move(method), .url = std::move(url), .follow_redirects = false};
}

}  // namespace

MultipartPieces multipart_pieces(const std::string& boundary, const Json& metadata,
                                 const std::string& mime_type,
                                 std::shared_ptr<const std::string> file_bytes) {
  // Head holds the opening boundary, the JSON metadata part and the header of the file part; the
  // tail closes the body, so with boundary b it is \r\n--b--.
  std::string head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                     metadata.dump() + "\r\n--" + boundary + "\r\nContent-Type: " + mime_type + "\r\n\r\n";
  return {std::make_shared<const std::string>(std::move(head)), std::move(file_bytes),
          std::make_shared<const std::string>("\r\n--" + boundary + "--")};
}

http::BodySource bytes_body_stream(MultipartPieces pieces, BodyPacing pacing) {
  struct State {
    MultipartPieces pieces;
    BodyPacing pacing;
    int piece = 0;
    std::size_t offset = 0;
    std::uint64_t file_sent = 0;
  };
  // The state sits behind a shared_ptr so every copy of the read lambda advances the same piece
  // and offset.
  auto state = std::make_shared<State>(State{std::move(pieces), std::move(pacing)});
  const std::uint64_t size = state->pieces.size();
  return http::BodySource{
      .size = size, .read = [state](std::span<char> into) -> std::size_t {
        for (;;) {
          if (state->pacing.cancel.stop_requested()) stopped();
          // piece counts 0 head, 1 file, 2 tail; past 2 the body is done and 0 reports the end.
          if (state->piece > 2) return 0;
          const std::string& piece = state->piece == 0   ? *state->pieces.head
                                     : state->piece == 1 ? *state->pieces.file
                                                         : *state->pieces.tail;
          // An exhausted or empty piece, such as an empty file, moves on inside the loop, so it
          // does not end the body early.
          if (state->offset >= piece.size()) {
            ++state->piece;
            state->offset = 0;
            continue;
          }
          // A read never crosses a piece boundary or exceeds kBodySliceBytes: a 600 KiB file piece
          // read into 1 MiB buffers goes out as 256, 256 and 88 KiB.
          const std::size_t n = std::min({piece.size() - state->offset, kBodySliceBytes, into.size()});
          // Paced before copying, so a stop while waiting for budget copies nothing and leaves
          // offset where it was.
          pace(state->pacing, n);
          std::memcpy(into.data(), piece.data() + state->offset, n);
          state->offset += n;
          // Only file bytes move the progress; head and tail bytes are sent but not reported.
          if (state->piece == 1) {
            state->file_sent += n;
            if (state->pacing.progress) state->pacing.progress(state->file_sent);
          }
          return n;
        }
      }};
}

http::BodySource file_body_stream(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                  BodyPacing pacing) {
  struct State {
    State(const std::string& path, std::uint64_t offset, std::uint64_t length, BodyPacing p)
        : file(path, offset), remaining(length), pacing(std::move(p)) {}
    FileReader file;
    std::uint64_t remaining;
    BodyPacing pacing;
    std::uint64_t sent = 0;
  };
  auto state = std::make_shared<State>(path, offset, length, std::move(pacing));
  return http::BodySource{.size = length, .read = [state](std::span<char> into) -> std::size_t {
                            if (state->pacing.cancel.stop_requested()) stopped();
                            if (state->remaining == 0) return 0;
                            // Taking the minimum in uint64 avoids truncating a large remainder to
                            // size_t before it is compared.
                            const std::size_t n = static_cast<std::size_t>(
                                std::min<std::uint64_t>({state->remaining, kBodySliceBytes, into.size()}));
                            const std::size_t got = state->file.read_full(into.first(n));
                            if (got == 0) return 0;  // the file got shorter: the send fails as short
                            // Here the read comes before pacing, so the budget is charged for the
                            // bytes actually got, which may be fewer than n.
                            state->remaining -= got;
                            pace(state->pacing, got);
                            state->sent += got;
                            // The running total counts this body only and starts at 0 whatever the
                            // offset.
                            if (state->pacing.progress) state->pacing.progress(state->sent);
                            return got;
                          }};
}

http::Request build_multipart_request(const std::string& upload_base, const std::string& boundary,
                                      http::BodySource body) {
  // The fields list makes the answer carry id, name, mimeType, size and md5Checksum, the file
  // record that uploaded_file_id reads.
  http::Request r = upload_request(
      "POST",
      upload_base +
          "/files?uploadType=multipart&supportsAllDrives=true&fields=id,name,mimeType,size,md5Checksum");
  r.headers.emplace_back("Content-Type", "multipart/related; boundary=" + boundary);
  r.body_source = std::move(body);
  return r;
}

http::Request build_resumable_init_request(const std::string& upload_base, const std::string& mime_type,
                                           std::uint64_t size, const Json& metadata) {
  http::Request r =
      upload_request("POST", upload_base + "/files?uploadType=resumable&supportsAllDrives=true");
  // The file's type and length go in X-Upload headers; the body carries only the metadata JSON,
  // and the file bytes follow in PUTs to the session.
  r.headers.emplace_back("X-Upload-Content-Type", mime_type);
  r.headers.emplace_back("X-Upload-Content-Length", std::to_string(size));
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = metadata.dump();
  return r;
}

http::Request build_upload_status_request(const std::string& session_uri, std::uint64_t size) {
  http::Request r = upload_request("PUT", session_uri);
  r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
  r.body = std::string();
  return r;
}

http::Request build_chunk_put_request(const std::string& session_uri, const std::string& mime_type,
                                      std::uint64_t start, std::uint64_t length, std::uint64_t size,
                                      http::BodySource body) {
  http::Request r = upload_request("PUT", session_uri);
  r.headers.emplace_back("Content-Type", mime_type);
  // The end is inclusive, so length must be at least 1: start 0, length 8388608, size 20971520
  // gives bytes 0-8388607/20971520.
  r.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                              std::to_string(start + length - 1) + "/" +
                                              std::to_string(size));
  r.body_source = std::move(body);
  return r;
}

http::Request build_empty_upload_request(const std::string& session_uri, const std::string& mime_type) {
  http::Request r = upload_request("PUT", session_uri);
  r.headers.emplace_back("Content-Type", mime_type);
  // No Content-Range is set: a zero-byte file is finished by this one empty PUT.
  r.body = std::string();
  return r;
}

std::string uploaded_file_id(const http::Response& response) {
  // The body is parsed strictly as JSON, read as a file record, and only its id is kept.
  return drive_file_from_json(json::parse_strict(response.body)).id;
}

std::uint64_t parse_range_end(const std::optional<std::string>& value) {
  if (!value) return 0;
  const std::size_t dash = value->find('-');
  // Only the text after the first dash counts: bytes=0-524287 gives 524288.
  if (dash == std::string::npos) return 0;
  std::string_view rest = std::string_view(*value).substr(dash + 1);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
  // from_chars rejects a sign, so one leading + is dropped first; anything after the digits makes
  // the value unreadable.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return 0;
  std::uint64_t last = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), last);
  if (ec != std::errc() || end != rest.data() + rest.size()) return 0;
  // The maximum is returned as it is, because adding 1 would wrap it to 0.
  return last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
}

}  // namespace zephlane::drive
