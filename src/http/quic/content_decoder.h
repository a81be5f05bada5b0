// ContentDecoder: undoes a response's Content-Encoding (gzip, deflate, or a list of them) as
// the body streams in, with zlib. Made only when the request asked for encoded answers.
//
//   auto decoder = ContentDecoder::for_encoding(response_content_encoding);  // nullptr: identity
//   decoder->decode(block, out);  // throws ContentDecodeError on a bad stream or unknown coding
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zephlane::http {

class ContentDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ContentDecoder {
 public:
  // nullptr when the body is not encoded ("identity" or no header).
  static std::unique_ptr<ContentDecoder> for_encoding(std::string_view content_encoding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Appends the decoded bytes of `in` to `out`.
  void decode(std::string_view in, std::string& out);

 private:
  class Inflater;
  ContentDecoder() = default;
  std::vector<std::unique_ptr<Inflater>> stages_;  // in the order they are undone
  std::string scratch_;
};

}  // namespace zephlane::http
