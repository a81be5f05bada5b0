// Undoing Content-Encoding for the HTTP/3 client, against streams zlib itself compresses.
#include "http/quic/content_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

namespace zephlane::http {
namespace {

// window_bits as deflateInit2 takes them: 15 + 16 gzip, 15 zlib, -15 raw deflate.
std::string compress(const std::string& text, int window_bits) {
  // Zero-initialised so zalloc, zfree and opaque are null and zlib uses its own allocator.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is the worst case for one call over the whole input. With that room a single
  // deflate with Z_FINISH must end the stream, which the check below requires.
  std::string out(deflateBound(&stream, text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Feeds the decoder consecutive slices of `piece` bytes, the last one shorter (2500 bytes in
// pieces of 1000 go as 1000, 1000 and 500), and collects all output in one string.
std::string decode_in_pieces(ContentDecoder& decoder, const std::string& encoded, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < encoded.size(); at += piece) {
    decoder.decode(std::string_view(encoded).substr(at, piece), out);
  }
  return out;
}

struct DecodeCase {
  const char* name;
  std::string header;
  std::string encoded;
  std::optional<std::string> expected;  // none: decoding fails
};

TEST(ContentDecoder, UndoesEachCodingAndRefusesDamage) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of a compressible body\n";
  const std::string gzip = compress(text, 15 + 16);
  std::string damaged = gzip;
  // Flips bits in two adjacent bytes in the middle of the stream, far from its header and trailer.
  damaged[damaged.size() / 2] ^= 0x55;
  damaged[damaged.size() / 2 + 1] ^= 0x55;
  // The list header names codings in the order they were applied: deflate first, then gzip around
  // it, so the decoder must undo gzip first.
  const std::vector<DecodeCase> cases = {
      {"gzip", "gzip", gzip, text},
      {"gzip named in upper case", "GZIP", gzip, text},
      {"zlib deflate", "deflate", compress(text, 15), text},
      {"raw deflate without its zlib header", "deflate", compress(text, -15), text},
      {"gzip over deflate", "deflate, gzip", compress(compress(text, 15), 15 + 16), text},
      {"damaged gzip", "gzip", damaged, std::nullopt},
      {"not compressed at all", "gzip", text, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh decoder for each piece size, since a decoder keeps its stream state between calls:
    // byte by byte, 1000 bytes at a time, and all at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, c.encoded.size()}) {
      auto decoder = ContentDecoder::for_encoding(c.header);
      ASSERT_NE(decoder, nullptr);
      if (c.expected) {
        // Compared with == so a mismatch does not print both bodies of several hundred kilobytes.
        EXPECT_TRUE(decode_in_pieces(*decoder, c.encoded, piece) == *c.expected) << "piece " << piece;
      } else {
        EXPECT_THROW(decode_in_pieces(*decoder, c.encoded, piece), ContentDecodeError) << "piece " << piece;
      }
    }
  }
  // No coding or identity needs no decoder at all; an unknown coding already fails when the
  // decoder is asked for.
  EXPECT_EQ(ContentDecoder::for_encoding(""), nullptr);
  EXPECT_EQ(ContentDecoder::for_encoding("identity"), nullptr);
  EXPECT_THROW(ContentDecoder::for_encoding("br"), ContentDecodeError);
}

}  // namespace
}  // namespace zephlane::http
