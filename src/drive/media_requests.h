// The byte-moving requests of the transfer workers and the client each send goes through.
// Transfers prefer HTTP/3 when the settings ask for it and the pool still believes in it; a
// send that cannot reach the server over QUIC is sent again at once over HTTP/2 and switches
// every later transfer request of the application to HTTP/2.
//
//   Sender send = transfer_sender(drive.pool(), drive.pool().next_index(), settings.enableHttp3,
//                                 drive.base_url());
//   send_with_retry_raw(drive, send, [&] { return build_media_request(url, range); }, accept, stop);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "drive/drive_client.h"
#include "http/client_pool.h"

namespace zephlane::drive {

inline constexpr const char* kHttp3FallbackWarning =
    "HTTP/3 QUIC không khả dụng, tự động fallback sang HTTP/2: {}";

// Inclusive byte range of a ranged request.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// "<base>/files/<id>?alt=media&supportsAllDrives=true"
std::string media_url(const DriveClient& drive, const std::string& file_id);
// "<base>/files/<id>/export"
std::string export_url(const DriveClient& drive, const std::string& file_id);

// GET with "Range: bytes=first-last" when a range is given; a ranged request asks for no content
// encoding, so the bytes that come are the file's own bytes at the asked offsets.
http::Request build_media_request(std::string url, std::optional<ByteRange> range);
// The first offset a ranged answer's "Content-Range: bytes a-b/n" names; none when absent or
// unreadable.
std::optional<std::uint64_t> content_range_start(const std::optional<std::string>& value);
// GET of the export address with the single query pair mimeType=<export type>.
http::Request build_export_request(const std::string& url, const std::string& export_mime_type);

// The client for a transfer send: the HTTP/3 client of slot `index` when HTTP/3 is wished for,
// still usable and the base address is https (and the slot holds a real HTTP/3 client), else
// the HTTP/2 client of that slot.
struct ChosenClient {
  http::HttpClient* client = nullptr;
  bool http3 = false;
};
ChosenClient select_client(const http::HttpClientPool& pool, std::size_t index, bool prefer_http3,
                           const std::string& base_url);

// Whether a failed HTTP/3 send means QUIC cannot reach the server (not that the server refused):
// it failed to connect, to send or in time, before any answer began.
bool is_http3_unreachable(const http::HttpError& error);

// A Sender choosing the client per send, with the fall-back described above. A request whose
// body is a stream cannot go out twice: `rebuild` then makes the fall-back's request afresh (it
// keeps the original's Authorization header).
Sender transfer_sender(const http::HttpClientPool& pool, std::size_t index, bool prefer_http3,
                       std::string base_url, RequestRecipe rebuild = {});

}  // namespace zephlane::drive
