// Google Drive v3 endpoints.
#include <charconv>
#include <cstdint>

#include "fakes/router.h"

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

Reply media(const Call& call, FakeState& state, const std::shared_ptr<const std::string>& bytes) {
  const std::string type = "application/octet-stream";
  const std::size_t size = bytes->size();
  ByteRange range{};
  switch (parse_range(call.header("Range"), size, range)) {
    case RangeKind::kNone:
      return Reply::window(200, bytes, 0, size, type);
    case RangeKind::kUnsatisfiable: {
      Reply reply = google_error(416, "Request range not satisfiable", "requestedRangeNotSatisfiable", "");
      reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return reply;
    }
    case RangeKind::kSatisfiable:
      break;
  }
  Reply reply = Reply::window(206, bytes, range.first, range.last - range.first + 1, type);
  reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                  std::to_string(range.last) + "/" + std::to_string(size));
  return reply;
}

Reply file_get(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string& id = call.captures.at(0);
  auto bytes = state.drive.content(id);
  if (!bytes) return google_error(404, "File not found: " + id + ".", "notFound", "");
  if (call.param("alt") == "media") return media(call, state, bytes);
  return Reply::json(200, {{"kind", "drive#file"},
                           {"id", id},
                           {"name", id},
                           {"mimeType", "application/octet-stream"},
                           {"size", std::to_string(bytes->size())}});
}

}  // namespace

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
  router.add("GET", "/drive/v3/files/([^/]+)", [&state](const Call& call) { return file_get(call, state); });
}

}  // namespace zephlane::fakes
