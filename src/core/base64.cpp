/*
 * Encodes bytes as standard padded Base64 into an output buffer whose size is fixed up front.
 */
#include "core/base64.h"

#include <cstdint>

namespace zephlane {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written in place: previews run to 20 MiB of text, where appending byte by byte shows.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  // Each full three-byte group becomes a 24-bit number that is split into four six-bit alphabet
  // indices.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    *o++ = kAlphabet[n >> 18 & 63];
    *o++ = kAlphabet[n >> 12 & 63];
    *o++ = kAlphabet[n >> 6 & 63];
    *o++ = kAlphabet[n & 63];
  }
  // A trailing one or two bytes leave the preset padding in place. For example, 4 bytes give 8
  // characters: the last group writes two characters and keeps "==". With 5 bytes, a single "="
  // remains.
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{in[i]} << 16;
    if (rest == 2) n |= std::uint32_t{in[i + 1]} << 8;
    *o++ = kAlphabet[n >> 18 & 63];
    *o++ = kAlphabet[n >> 12 & 63];
    if (rest == 2) *o = kAlphabet[n >> 6 & 63];
  }
  return out;
}

}  // namespace zephlane
