/*
 * Each byte becomes two lower-case digits, high nibble first: 0x3a gives "3a".
 */
#include "core/hex.h"

namespace zephlane {

std::string hex_lower(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xf];
  }
  return hex;
}

}  // namespace zephlane
