/*
 * Undoes Content-Encoding with zlib. for_encoding parses the header into a chain of Inflater
 * stages, last coding first, and decode passes each block through every stage in turn. Each
 * Inflater owns one z_stream that keeps its state between calls, so blocks must be given in
 * arrival order. A "deflate" stream that fails at its first bytes is restarted as raw deflate from
 * the bytes it kept.
 */
#include "http/quic/content_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace zephlane::http {

class ContentDecoder::Inflater {
 public:
  // zlib window bits: 15 + 16 accepts only a gzip wrapper and 15 only a zlib wrapper; the raw
  // restart uses -15.
  explicit Inflater(bool gzip) : gzip_(gzip) { init(gzip ? 15 + 16 : 15); }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void decode(std::string_view in, std::string& out) {
    // Until zlib has accepted a "deflate" header, the bytes are kept to start over as raw deflate.
    const bool checking_header = !gzip_ && !raw_ && header_checked_ < 2;
    if (checking_header) replay_.append(in);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    // Input that comes after the end of the compressed stream is left unread.
    while (stream_.avail_in > 0 && !ended_) {
      char buffer[64 * 1024];
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      const int rv = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = sizeof buffer - stream_.avail_out;
      // The restart happens only while no output has been produced, so no decoded bytes are
      // emitted twice.
      if (rv == Z_DATA_ERROR && checking_header && stream_.total_out == 0) {
        // "deflate" sent without its zlib header, as some servers do: start over as raw deflate.
        inflateEnd(&stream_);
        raw_ = true;
        init(-15);
        // replay_ is moved out before the nested call, which sees raw_ set and neither keeps nor
        // checks the bytes again.
        std::string replay = std::move(replay_);
        decode(replay, out);
        return;
      }
      // Z_BUF_ERROR is accepted only when this pass produced output. Other codes throw, for
      // example Z_NEED_DICT or a Z_BUF_ERROR with no progress.
      if (rv != Z_OK && rv != Z_STREAM_END && !(rv == Z_BUF_ERROR && produced > 0)) {
        throw ContentDecodeError(stream_.msg != nullptr ? stream_.msg : "the compressed body is damaged");
      }
      out.append(buffer, produced);
      if (rv == Z_STREAM_END) ended_ = true;
    }
    if (checking_header) {
      // total_in counts every byte consumed so far. A first block of 1 byte keeps checking on the
      // next call, and from 2 bytes on the replay copy is freed.
      header_checked_ = stream_.total_in;
      if (header_checked_ >= 2) replay_.clear();
    }
  }

 private:
  void init(int window_bits) {
    // The stream is zeroed so that no pointers from an earlier stream reach inflateInit2.
    stream_ = z_stream{};
    if (inflateInit2(&stream_, window_bits) != Z_OK) throw ContentDecodeError("zlib could not start");
  }

  z_stream stream_{};
  bool gzip_;
  bool raw_ = false;
  bool ended_ = false;
  std::uint64_t header_checked_ = 0;
  std::string replay_;
};

// Example: "Deflate, x-gzip" becomes ["deflate", "x-gzip"], and the gzip stage runs before the
// deflate stage. Every space and tab inside a token is removed and letters are lowercased. Empty
// and "identity" tokens are skipped, and any other unknown coding throws.
std::unique_ptr<ContentDecoder> ContentDecoder::for_encoding(std::string_view content_encoding) {
  std::unique_ptr<ContentDecoder> decoder(new ContentDecoder());
  std::vector<std::string> codings;
  std::size_t start = 0;
  while (start <= content_encoding.size()) {
    std::size_t end = content_encoding.find(',', start);
    if (end == std::string_view::npos) end = content_encoding.size();
    std::string coding;
    for (char c : content_encoding.substr(start, end - start)) {
      if (c != ' ' && c != '\t')
        coding.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (!coding.empty() && coding != "identity") codings.push_back(coding);
    start = end + 1;
  }
  // The last coding applied is the first undone.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    if (*it == "gzip" || *it == "x-gzip") {
      decoder->stages_.push_back(std::make_unique<Inflater>(true));
    } else if (*it == "deflate") {
      decoder->stages_.push_back(std::make_unique<Inflater>(false));
    } else {
      throw ContentDecodeError("unrecognized content encoding: " + *it);
    }
  }
  // No stages, as with "" or "identity", gives nullptr; callers then use the body as received.
  if (decoder->stages_.empty()) return nullptr;
  return decoder;
}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::decode(std::string_view in, std::string& out) {
  // With one stage, output goes straight into `out` with no copy.
  if (stages_.size() == 1) {
    stages_.front()->decode(in, out);
    return;
  }
  // Each stage's output becomes the next stage's input; scratch_ is reused so its buffer is kept
  // between calls.
  std::string current(in);
  for (auto& stage : stages_) {
    scratch_.clear();
    stage->decode(current, scratch_);
    current.swap(scratch_);
  }
  out += current;
}

}  // namespace zephlane::http
