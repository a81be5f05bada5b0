/*
 * Runs one HTTP/3 request and answer on an open QuicConnection. open() sends the header fields;
 * run() then loops: fill the request body, hand over what arrived, check the stream, check time
 * limits and step the connection, until the answer ends. Failures before the answer's headers are
 * ErrorKind::Request and failures after them are Body. The destructor resets or releases the
 * stream on every exit once it is open, and ExchangeProgress records for the caller whether the
 * answer started and how many source bytes were read.
 */
#include "http/quic/h3_exchange.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "http/http_failure.h"
#include "http/quic/content_decoder.h"

namespace zephlane::http {
namespace {

using Clock = std::chrono::steady_clock;

// Request body chunks: what one read fills, and how much may wait unacknowledged.
constexpr std::size_t kChunkSize = 64 * 1024;
// Filling stops while this much body is buffered and waiting for the connection to take it.
constexpr std::uint64_t kMaxBufferedBody = 4 * 1024 * 1024;

// Headers HTTP/3 forbids (connection-specific) or that this layer sets itself.
bool dropped_header(const std::string& name) {
  // Names arrive already lowercased by open(); `host` gives way to the :authority field.
  return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
         name == "transfer-encoding" || name == "upgrade" || name == "host" || name == "te" ||
         name == "expect";
}

// Only these statuses count as redirects; 300 and 304 are answers.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class Exchange {
 public:
  // Only references are kept: the connection, request, limits and progress must outlive the
  // Exchange.
  Exchange(QuicConnection& connection, const ExchangeRequest& request, const ExchangeLimits& limits,
           ExchangeProgress& progress)
      : c_(connection), r_(request), request_(*request.request), limits_(limits), progress_(progress) {}

  // With no stream, open() failed and keep-alive was never set.
  ~Exchange() {
    if (!stream_) return;
    // Left by an error, a stop or an early end, or answered before the whole body went out:
    // the stream is reset both ways and the connection stays usable.
    const bool unsent_body = stream_->has_body && !stream_->body.all_read();
    // A stopped-early or unfinished stream is cancelled rather than released, so its remaining
    // data is not read.
    if (!done_ || stopped_early_ || unsent_body) {
      c_.cancel(*stream_, NGHTTP3_H3_REQUEST_CANCELLED);
    } else {
      c_.release(*stream_);
    }
    c_.set_keep_alive(false);
  }

  ExchangeOutcome run() {
    open();
    c_.set_keep_alive(true);
    // The callback wakes the connection so that a step blocked in waiting returns and the loop
    // sees the stop request.
    std::stop_callback<WakeOnStop> wake(limits_.stop, WakeOnStop{&c_});
    last_activity_ = Clock::now();
    try {
      for (;;) {
        if (limits_.stop.stop_requested()) throw cancelled_error(r_.url);
        fill_body();
        // Data that has already arrived is handed over before check_stream can raise a reset or a
        // going-away error.
        if (deliver()) break;
        check_stream();
        const auto now = Clock::now();
        // The stream's progress flag is cleared as it is used, so each burst of activity resets
        // the stall clock once.
        if (stream_->progress) {
          stream_->progress = false;
          last_activity_ = now;
        }
        // A wait never runs longer than an hour, even with no deadline or stall end nearer.
        auto until = now + std::chrono::hours(1);
        // With a total deadline the stall guard is not applied, as ClientSettings describes.
        if (limits_.deadline) {
          if (now >= *limits_.deadline) {
            throw http_failure(ErrorKind::Timeout, "operation timed out", r_.url,
                               {"the request did not finish within its time limit"});
          }
          until = std::min(until, *limits_.deadline);
        } else {
          const auto stall_end = last_activity_ + limits_.stall_timeout;
          if (now >= stall_end) throw stall_error(r_.url, limits_.stall_timeout);
          until = std::min(until, stall_end);
        }
        c_.step(until);
      }
    } catch (const QuicFailure& failure) {
      // Only QuicFailure is remapped here; HttpErrors raised inside the loop pass through
      // unchanged.
      throw connection_failure(failure);
    }
    // Reached only by a normal break; the destructor reads done_ to choose release over cancel.
    done_ = true;
    ExchangeOutcome out;
    out.response.status = status_;
    out.response.headers = std::move(headers_);
    out.response.body = std::move(body_);
    out.response.stopped_early = stopped_early_;
    if (redirect_) out.redirect_to = find_header(out.response.headers, "location");
    return out;
  }

 private:
  void open() {
    const bool body_method = r_.method == "POST" || r_.method == "PUT" || r_.method == "PATCH";
    // With send_body false, no body is sent even when the Request has one. A body_source is used
    // in preference to a held body.
    if (r_.send_body) {
      if (request_.body_source) {
        body_size_ = request_.body_source->size;
        has_body_ = true;
      } else if (request_.body) {
        body_size_ = request_.body->size();
        has_body_ = true;
      }
    }
    // A body method with no body still says so: content-length 0.
    const bool announce_length = has_body_ || body_method;
    std::vector<std::pair<std::string, std::string>> fields;
    fields.reserve(request_.headers.size() + 8);
    fields.emplace_back(":method", r_.method);
    fields.emplace_back(":scheme", "https");
    fields.emplace_back(":authority", r_.authority);
    fields.emplace_back(":path", r_.path);
    // Caller names are lowercased, so "Host" and "Connection" are dropped along with the other
    // forbidden names.
    for (const auto& [name, value] : r_.headers) {
      std::string key = ascii_lower(name);
      if (dropped_header(key)) continue;
      fields.emplace_back(std::move(key), value);
    }
    if (!r_.user_agent.empty() && !find_header(r_.headers, "user-agent")) {
      fields.emplace_back("user-agent", r_.user_agent);
    }
    if (request_.accept_encoding && !find_header(r_.headers, "accept-encoding")) {
      fields.emplace_back("accept-encoding", "deflate, gzip");
    }
    // A content-length that the caller sets is sent as given, not replaced by body_size_.
    if (announce_length && !find_header(r_.headers, "content-length")) {
      fields.emplace_back("content-length", std::to_string(body_size_));
    }
    try {
      // A zero-length body opens the stream as carrying no body data.
      stream_ = c_.open_request(fields, has_body_ && body_size_ > 0, body_size_);
    } catch (const QuicFailure& failure) {
      throw http_failure(ErrorKind::Request, "error sending request", r_.url, {failure.what()});
    }
  }

  void touch() { last_activity_ = Clock::now(); }

  HttpError body_failure(std::string cause) const {
    return http_failure(ErrorKind::Body, "error sending request body", r_.url, {std::move(cause)});
  }

  void fill_body() {
    if (!stream_->has_body || stream_->detached) return;
    RequestBodyChunks& body = stream_->body;
    bool added = false;
    // Each pass adds one chunk of at most kChunkSize bytes until the announced size is filled or
    // the buffer limit is reached.
    while (!body.all_read() && body.buffered < kMaxBufferedBody) {
      // One byte of room past a chunk: a source longer than announced shows itself at the end.
      std::vector<std::uint8_t> chunk(kChunkSize + 1);
      std::size_t used = 0;
      if (!request_.body_source) {
        used = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, body.size - body.filled));
        std::memcpy(chunk.data(), request_.body->data() + body.filled, used);
      } else {
        const BodySource& source = *request_.body_source;
        // A source may return fewer bytes than asked; it is read again until the chunk is full or
        // the announced size is reached.
        while (used < kChunkSize && body.filled + used < body.size) {
          const std::size_t capacity = chunk.size() - used;
          std::size_t written = 0;
          try {
            written = source.read(std::span<char>(reinterpret_cast<char*>(chunk.data() + used), capacity));
          } catch (const std::exception& e) {
            throw body_failure(e.what());
          } catch (...) {
            throw body_failure("the request body source failed");
          }
          const std::uint64_t remaining = body.size - body.filled - used;
          // Example: size 100 and a source that writes 101 bytes throws "gave 101 bytes where 100
          // were announced". A 0 before the end throws too, so a short source is caught.
          if (written > capacity || written > remaining || (written == 0 && remaining > 0)) {
            throw body_failure("the request body source gave " +
                               std::to_string(body.filled + used + written) + " bytes where " +
                               std::to_string(body.size) + " were announced");
          }
          used += written;
          // Counts only bytes from a body_source, not from a body held in memory.
          progress_.body_bytes_read += written;
        }
      }
      chunk.resize(used);
      body.filled += used;
      body.buffered += used;
      body.chunks.push_back(std::move(chunk));
      added = true;
    }
    if (added) {
      // Time spent in the source (a throttle wait, say) is not a stall.
      touch();
      c_.body_filled(*stream_);
    }
  }

  // Hands what arrived to the request; true once the answer is complete.
  bool deliver() {
    H3Stream& s = *stream_;
    // Nothing is handed over until the status and all header fields have arrived.
    if (!s.headers_done) return false;
    if (!answer_seen_) {
      answer_seen_ = true;
      progress_.answer_started = true;
      status_ = s.status;
      headers_ = s.headers;
      if (status_ == 0) {
        throw http_failure(ErrorKind::Request, "error sending request", r_.url, {"the answer had no status"});
      }
      // A redirect needs may_redirect, a redirect status and a location header. Its body is then
      // read and discarded, with no decoder and no callbacks.
      redirect_ = r_.may_redirect && is_redirect(status_) && find_header(headers_, "location").has_value();
      if (!redirect_) {
        // A HEAD answer carries no body, so no decoder is made for it.
        if (request_.accept_encoding && r_.method != "HEAD") {
          if (auto coding = find_header(headers_, "content-encoding")) {
            try {
              decoder_ = ContentDecoder::for_encoding(*coding);
            } catch (const ContentDecodeError& e) {
              throw http_failure(ErrorKind::Decode, "error decoding response body", r_.url, {e.what()});
            }
          }
        }
        // Only a 2xx answer streams to on_body; any other status is collected so that its text can
        // be read.
        to_sink_ = request_.on_body && status_ >= 200 && status_ <= 299;
        if (request_.on_headers) {
          request_.on_headers(status_, headers_);
          touch();
        }
      }
    }
    while (!s.data.empty()) {
      // The swap takes the arrived bytes without copying and leaves the stream's buffer empty,
      // because scratch_ is cleared after each pass.
      scratch_.swap(s.data);
      const std::size_t raw = scratch_.size();
      bool keep_going = true;
      if (!redirect_) {
        std::string_view block = scratch_;
        if (decoder_) {
          decoded_.clear();
          try {
            decoder_->decode(scratch_, decoded_);
          } catch (const ContentDecodeError& e) {
            throw http_failure(ErrorKind::Decode, "error decoding response body", r_.url, {e.what()});
          }
          block = decoded_;
        }
        if (!to_sink_) {
          body_.append(block);
        } else if (!block.empty()) {
          keep_going = request_.on_body(block);
          // Time spent in the caller's callback (a throttle wait, say) is not a stall.
          touch();
        }
      }
      scratch_.clear();
      // Credit is given for the raw encoded bytes, discarded redirect bodies included, so flow
      // control keeps the stream moving.
      c_.give_credit(s, raw);
      if (!keep_going) {
        stopped_early_ = true;
        return true;
      }
    }
    // The answer is complete only once the server's end of stream has been seen and every received
    // byte has been handed over.
    return s.fin;
  }

  void check_stream() {
    const H3Stream& s = *stream_;
    // After the server's end of stream, later reset or close flags do not fail the exchange.
    if (s.fin) return;
    if (s.reset_by_peer || s.closed) {
      const std::string cause = "the server reset the stream (HTTP/3 error " +
                                std::to_string(s.reset_by_peer ? s.reset_code : s.close_code) + ")";
      if (answer_seen_) throw http_failure(ErrorKind::Body, "error reading response body", r_.url, {cause});
      throw http_failure(ErrorKind::Request, "error sending request", r_.url, {cause});
    }
    // A going-away notice that covers this stream before any answer means the server did not take
    // the request, so it is reported as Request.
    if (!answer_seen_ && c_.goaway_covers(s.id)) {
      throw http_failure(ErrorKind::Request, "error sending request", r_.url,
                         {"the server is going away and did not take the request"});
    }
  }

  // The connection ended (closed by the server, idled out, a socket error): before the answer
  // the request may be sent again, after it the body is cut.
  HttpError connection_failure(const QuicFailure& failure) const {
    if (answer_seen_)
      return http_failure(ErrorKind::Body, "error reading response body", r_.url, {failure.what()});
    return http_failure(ErrorKind::Request, "error sending request", r_.url, {failure.what()});
  }

  QuicConnection& c_;
  const ExchangeRequest& r_;
  const Request& request_;
  const ExchangeLimits& limits_;
  ExchangeProgress& progress_;
  std::shared_ptr<H3Stream> stream_;
  bool has_body_ = false;
  std::uint64_t body_size_ = 0;
  Clock::time_point last_activity_;

  bool answer_seen_ = false;
  bool redirect_ = false;
  bool to_sink_ = false;
  bool stopped_early_ = false;
  bool done_ = false;
  int status_ = 0;
  HeaderList headers_;
  std::string body_;
  std::unique_ptr<ContentDecoder> decoder_;
  std::string scratch_;
  std::string decoded_;
};

}  // namespace

// The Exchange is destroyed when this returns or throws, which resets or releases its stream.
ExchangeOutcome run_exchange(QuicConnection& connection, const ExchangeRequest& request,
                             const ExchangeLimits& limits, ExchangeProgress& progress) {
  Exchange exchange(connection, request, limits, progress);
  return exchange.run();
}

}  // namespace zephlane::http
