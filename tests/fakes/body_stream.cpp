// Reading an upload's body as it arrives, paced by the upload bandwidth cap.
#include <strings.h>

#include <algorithm>
#include <charconv>

#include "fakes/router.h"

namespace zephlane::fakes {
namespace {

using Clock = std::chrono::steady_clock;

// Waits shorter than this are saved up: sleeping for every few KiB would oversleep and undercut the cap.
constexpr auto kMinWait = std::chrono::milliseconds(2);

}  // namespace

BodyStream::BodyStream(const httplib::Request& req, const httplib::ContentReader& reader, FakeState& state)
    : reader_(reader), state_(state) {
  chunked_ = strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
  const std::string length = req.get_header_value("Content-Length");
  std::from_chars(length.data(), length.data() + length.size(), declared_length_);
  // A request with neither has no body (the server library would wait for the connection to end).
  has_body_ = chunked_ || declared_length_ > 0;
}

bool BodyStream::read(const std::function<bool(const char* data, std::size_t size)>& sink) {
  if (consumed_) return whole_;
  consumed_ = true;
  if (!has_body_) return true;
  Clock::time_point ready_at{};
  whole_ = reader_([&](const char* data, std::size_t size) {
    const std::uint64_t cap = state_.upload_bandwidth_cap.load();
    if (cap > 0) {
      const auto now = Clock::now();
      ready_at = std::max(ready_at, now) + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(double(size) / double(cap)));
      if (ready_at - now > kMinWait && !state_.stop.sleep_until(ready_at)) return false;
    }
    if (state_.stop.raised()) return false;
    return sink(data, size);
  });
  return whole_;
}

bool BodyStream::finish() {
  return read([](const char*, std::size_t) { return true; });
}

}  // namespace zephlane::fakes
