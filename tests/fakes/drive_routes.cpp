// Google Drive v3: about, the token check and media shared by the Drive routes.
#include "fakes/drive_routes.h"

#include <charconv>
#include <cstdint>

#include "fakes/drive_answers.h"

namespace zephlane::fakes {
namespace {

std::optional<std::size_t> parse_size(const std::string& s) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

struct ByteRange {
  std::size_t first, last;  // inclusive
};

enum class RangeKind { kNone, kSatisfiable, kUnsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range; anything else is served whole, as HTTP allows.
RangeKind parse_range(const std::string& header, std::size_t size, ByteRange& out) {
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0) return RangeKind::kNone;
  const std::string value = header.substr(prefix.size());
  const auto dash = value.find('-');
  if (dash == std::string::npos || value.find(',') != std::string::npos) return RangeKind::kNone;
  const std::string a = value.substr(0, dash), b = value.substr(dash + 1);
  if (a.empty()) {
    const auto n = parse_size(b);
    if (!n) return RangeKind::kNone;
    if (*n == 0 || size == 0) return RangeKind::kUnsatisfiable;
    out = {size - std::min(*n, size), size - 1};
    return RangeKind::kSatisfiable;
  }
  const auto first = parse_size(a);
  const auto last = b.empty() ? std::optional<std::size_t>(SIZE_MAX) : parse_size(b);
  if (!first || !last || *last < *first) return RangeKind::kNone;
  if (*first >= size) return RangeKind::kUnsatisfiable;
  out = {*first, std::min(*last, size - 1)};
  return RangeKind::kSatisfiable;
}

Reply about(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string token = call.header("Authorization").substr(std::string("Bearer ").size());
  return Reply::json(200, state.drive.about_for_token(token));
}

bool names_resource_key(const std::string& header, const std::string& wanted) {
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(start, end - start);
    pair.erase(0, pair.find_first_not_of(' '));
    pair.erase(pair.find_last_not_of(' ') + 1);
    if (pair == wanted) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Reply media_reply(const Call& call, const std::shared_ptr<const std::string>& bytes,
                  const std::string& content_type) {
  const std::size_t size = bytes->size();
  ByteRange range{};
  switch (parse_range(call.header("Range"), size, range)) {
    case RangeKind::kNone:
      return Reply::window(200, bytes, 0, size, content_type);
    case RangeKind::kUnsatisfiable: {
      Reply reply = google_error(416, "Request range not satisfiable", "requestedRangeNotSatisfiable", "");
      reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return reply;
    }
    case RangeKind::kSatisfiable:
      break;
  }
  Reply reply = Reply::window(206, bytes, range.first, range.last - range.first + 1, content_type);
  reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                  std::to_string(range.last) + "/" + std::to_string(size));
  return reply;
}

std::variant<DriveItem, Reply> visible_item(const Call& call, const FakeState& state, const std::string& id) {
  auto item = state.drive_model.find(id);
  if (!item) return file_not_found(id);
  if (item->resource_key &&
      !names_resource_key(call.header("X-Goog-Drive-Resource-Keys"), id + "/" + *item->resource_key)) {
    return file_not_found(id);
  }
  return std::move(*item);
}

std::optional<Reply> check_bearer(const Call& call, const FakeState& state) {
  const std::string auth = call.header("Authorization");
  const std::string prefix = "Bearer ";
  if (auth.rfind(prefix, 0) == 0 && state.oauth.token_passes(auth.substr(prefix.size()))) return std::nullopt;
  Reply reply =
      google_error(401, "Request had invalid authentication credentials. Expected OAuth 2 access token.",
                   "authError", "UNAUTHENTICATED");
  reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\"");
  return reply;
}

void add_drive_routes(Router& router, FakeState& state) {
  router.add("GET", "/drive/v3/about", [&state](const Call& call) { return about(call, state); });
  add_file_routes(router, state);
  add_permission_routes(router, state);
  add_shared_drive_routes(router, state);
}

}  // namespace zephlane::fakes
