// Writes a route's answer to the server library: paced by the bandwidth cap, optionally cut short
// or mislabelled as gzip.
#include <strings.h>

#include <algorithm>

#include "fakes/router.h"

namespace zephlane::fakes {
namespace {

using Clock = std::chrono::steady_clock;

// Slices small enough that a low cap still flows smoothly, large enough to keep writes cheap.
std::size_t slice_size(std::uint64_t cap) {
  if (cap == 0) return 64 * 1024;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(cap / 16, 1024, 16 * 1024));
}

class PacedBody {
 public:
  PacedBody(std::shared_ptr<const std::string> data, std::size_t base, std::size_t limit, FakeState& state,
            std::shared_ptr<void> hold, std::chrono::milliseconds stall_before_close)
      : data_(std::move(data)),
        base_(base),
        limit_(limit),
        state_(state),
        hold_(std::move(hold)),
        stall_before_close_(stall_before_close) {}

  bool send(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    // Refusing makes the server library close the connection: the client sees a short body.
    if (state_.stop.raised()) return false;
    if (offset >= limit_) {
      if (stall_before_close_.count() > 0) state_.stop.sleep_for(stall_before_close_);
      return false;
    }
    const std::uint64_t cap = state_.bandwidth_cap.load();
    const std::size_t n = std::min({length, limit_ - offset, slice_size(cap)});
    if (cap > 0) {
      // Each slice leaves at the end of its time slot, so no stretch of the transfer beats the cap.
      ready_at_ = std::max(ready_at_, Clock::now()) +
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(n) / cap));
      if (!state_.stop.sleep_until(ready_at_)) return false;
    }
    if (offset + n >= limit_) hold_.reset();
    return sink.write(data_->data() + base_ + offset, n);
  }

 private:
  std::shared_ptr<const std::string> data_;
  std::size_t base_;
  std::size_t limit_;
  FakeState& state_;
  std::shared_ptr<void> hold_;
  std::chrono::milliseconds stall_before_close_;
  Clock::time_point ready_at_{};
};

bool is_content_type(const std::string& name) {
  return strcasecmp(name.c_str(), "content-type") == 0;
}

}  // namespace

void send_reply(const Reply& reply, const Delivery& delivery, FakeState& state, httplib::Response& res) {
  res.status = reply.status;
  std::string content_type = reply.content_type;
  for (const auto& [name, value] : reply.headers) {
    if (is_content_type(name)) {
      content_type = value;
    } else {
      res.set_header(name, value);
    }
  }

  std::shared_ptr<const std::string> data = reply.data;
  std::size_t base = reply.offset;
  std::size_t length = data ? reply.length : 0;
  if (delivery.corrupt_encoding) {
    res.set_header("Content-Encoding", "gzip");
    if (length == 0) {
      data = std::make_shared<const std::string>("this body is not gzip");
      base = 0;
      length = data->size();
    }
  }
  if (content_type.empty() && length > 0) content_type = "application/octet-stream";
  if (length == 0) {
    if (!content_type.empty()) res.set_header("Content-Type", content_type);
    return;
  }

  // Always a provider with a known length: the server library then neither compresses nor
  // changes the body, so Content-Length is what the route meant.
  const std::size_t limit = std::min(length, delivery.truncate_after.value_or(length));
  auto body = std::make_shared<PacedBody>(std::move(data), base, limit, state, delivery.hold,
                                          delivery.stall_before_close);
  const std::size_t announced = delivery.announce_extra_byte ? length + 1 : length;
  res.set_content_provider(announced, content_type,
                           [body](std::size_t offset, std::size_t len, httplib::DataSink& sink) {
                             return body->send(offset, len, sink);
                           });
}

}  // namespace zephlane::fakes
