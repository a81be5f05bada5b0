// The byte-range headers the transfers read: a download's "Content-Range: bytes a-b/n"
// (content_range_start) and a resumable upload's "Range: bytes=0-b" acknowledgement
// (parse_range_end), over any header value. The first line is both headers' value; a value the
// server writes the usual way must read as the offsets it names.
#include <cstdint>
#include <limits>
#include <string>

#include "drive/media_requests.h"
#include "drive/upload_requests.h"
#include "fuzz_input.h"

using namespace zephlane;

namespace {

// The input's first bytes as an offset, so the usual forms are checked over the whole range.
std::uint64_t offset_from(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) n = (n << 8) | static_cast<unsigned char>(text[i]);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::as_text(data, size);
  const std::optional<std::string> value{std::string(text)};
  (void)drive::content_range_start(value);
  (void)drive::parse_range_end(value);

  const std::uint64_t n = offset_from(text);
  const std::string number = std::to_string(n);
  if (drive::content_range_start("bytes " + number + "-" + number + "/*") != n) {
    fuzzing::fail("Content-Range start misread: " + number);
  }
  const std::uint64_t end = n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
  if (drive::parse_range_end("bytes=0-" + number) != end) fuzzing::fail("Range end misread: " + number);
  return 0;
}
