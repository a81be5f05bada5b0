// H3Stream: what one HTTP/3 request stream holds between the connection's callbacks, which
// fill it as packets arrive, and the exchange on the calling thread, which hands it on to the
// request's callbacks. The connection keeps a stream until QUIC closes it, so the request
// body bytes it lent to ngtcp2 stay valid until acknowledged even after the request has ended.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "http/http_client.h"

namespace zephlane::http {

// The request body as handed to nghttp3: filled chunks in order, kept until acknowledged.
struct RequestBodyChunks {
  std::uint64_t size = 0;    // announced length
  std::uint64_t filled = 0;  // bytes read from the source so far
  std::deque<std::vector<std::uint8_t>> chunks;
  std::size_t handed = 0;         // leading chunks lent to nghttp3
  std::uint64_t front_acked = 0;  // acknowledged bytes of the front chunk
  std::uint64_t buffered = 0;     // bytes held in chunks
  bool blocked = false;           // nghttp3 waits for the next chunk (resume it)

  bool all_read() const { return filled == size; }
  void acknowledge(std::uint64_t bytes) {
    front_acked += bytes;
    while (handed > 0 && !chunks.empty() && front_acked >= chunks.front().size()) {
      front_acked -= chunks.front().size();
      buffered -= chunks.front().size();
      chunks.pop_front();
      --handed;
    }
  }
};

struct H3Stream {
  std::int64_t id = -1;

  // The answer, as the callbacks saw it.
  int status = 0;
  HeaderList headers;
  bool headers_done = false;  // a final (non-1xx) header block is in
  std::string data;           // DATA payload not yet taken by the exchange (its credit not yet given back)
  bool fin = false;           // the answer's end arrived
  bool reset_by_peer = false;
  std::uint64_t reset_code = 0;
  bool closed = false;  // QUIC closed the stream (both ways done, or reset)
  std::uint64_t close_code = 0;
  bool progress = false;  // something moved since the exchange last looked (for the stall guard)

  bool has_body = false;
  RequestBodyChunks body;

  // The request has ended: what still arrives is dropped and its credit given back at once.
  bool detached = false;
};

}  // namespace zephlane::http
