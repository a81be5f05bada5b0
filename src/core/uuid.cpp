/*
 * Builds a random version 4 UUID text: sixteen bytes from RAND_bytes, with the version and variant
 * bits forced, printed as hyphenated lower-case hex. A failed draw throws.
 */
#include "core/uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>

#include "core/error.h"

namespace zephlane {

std::string random_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    throw AppError::io("no random bytes for an id");
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 36 characters plus the terminator.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace zephlane
