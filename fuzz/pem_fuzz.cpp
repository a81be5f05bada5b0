// The PEM scanner of extra root certificates (SSL_CERT_FILE): any text through
// scan_pem_certificates. Each block it keeps runs from a BEGIN line to an END line, whole lines
// each ending in "\n".
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "http/client_pool.h"

using namespace zephlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::as_text(data, size);
  for (const std::string& block : http::scan_pem_certificates(text)) {
    const std::size_t first_line_end = block.find('\n');
    if (first_line_end == std::string::npos || block.back() != '\n') fuzzing::fail("block of no whole lines");
    if (block.substr(0, first_line_end).find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      fuzzing::fail("block does not open with a BEGIN line");
    }
    const std::size_t last_line_start = block.rfind('\n', block.size() - 2);
    const std::string last = block.substr(last_line_start == std::string::npos ? 0 : last_line_start + 1);
    if (last.find("-----END CERTIFICATE-----") == std::string::npos)
      fuzzing::fail("block does not end with END");
    // Lines keep their text and gain at most the text's missing last "\n".
    if (block.size() > text.size() + 1) fuzzing::fail("block longer than its text");
  }
  return 0;
}
