// Standard Base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 + /, padded with "=" to a
// multiple of four, no line breaks. Data URLs of image previews carry their bytes this way.
//
//   std::string url = "data:image/png;base64," + base64_encode(bytes);
#pragma once

#include <string>
#include <string_view>

namespace zephlane {

std::string base64_encode(std::string_view bytes);

}  // namespace zephlane
