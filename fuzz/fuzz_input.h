// FuzzInput: reads one fuzz input as the pieces a target needs: lines, so the corpora stay
// readable. Reads past the end give empty pieces, so every input is a valid call.
//
//   FuzzInput in(data, size);
//   std::string_view folder = in.line();  // up to the first "\n"
//   std::string_view path = in.rest();    // everything after it
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zephlane::fuzzing {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return text_.empty(); }

  // The text up to the next "\n" (taken off, not returned), or all that is left.
  std::string_view line() {
    const std::size_t end = text_.find('\n');
    const std::string_view piece = text_.substr(0, end);
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
    return piece;
  }

  std::string_view rest() {
    const std::string_view piece = text_;
    text_ = {};
    return piece;
  }

 private:
  std::string_view text_;
};

// The whole input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant: abort, so libFuzzer keeps the input and the replay fails on it.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace zephlane::fuzzing
