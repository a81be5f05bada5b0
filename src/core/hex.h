// Lower-case hexadecimal text of bytes, two digits a byte: how digests are written and compared
// (Drive's md5Checksum, the bridge's answer tags).
//
//   std::string text = hex_lower({digest, length});
#pragma once

#include <span>
#include <string>

namespace zephlane {

std::string hex_lower(std::span<const unsigned char> bytes);

}  // namespace zephlane
