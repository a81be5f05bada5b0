// Google Drive v3: about, the token check and media shared by the Drive routes.
#include "fakes/drive_routes.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "fakes/drive_answers.h"

namespace zephlane::fakes {
namespace {

// Parses the whole string as an unsigned decimal. from_chars takes no sign or leading space, so
// "+5", " 5", "5x" and "" all give nullopt.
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
  // The "-n" form asks for the last n bytes. On a 10-byte file "bytes=-3" gives 7..9, and
  // "bytes=-20" is clamped to 0..9. "-0", or any suffix of an empty file, has no byte to send.
  if (a.empty()) {
    const auto n = parse_size(b);
    if (!n) return RangeKind::kNone;
    if (*n == 0 || size == 0) return RangeKind::kUnsatisfiable;
    out = {size - std::min(*n, size), size - 1};
    return RangeKind::kSatisfiable;
  }
  const auto first = parse_size(a);
  // An open end "a-" becomes SIZE_MAX, so the clamp below ends it at the last byte. A reversed
  // pair such as "5-2" is ignored and the file goes whole.
  const auto last = b.empty() ? std::optional<std::size_t>(SIZE_MAX) : parse_size(b);
  if (!first || !last || *last < *first) return RangeKind::kNone;
  // On 10 bytes, "10-" cannot be served, while "2-100" is cut to 2..9.
  if (*first >= size) return RangeKind::kUnsatisfiable;
  out = {*first, std::min(*last, size - 1)};
  return RangeKind::kSatisfiable;
}

// Takes a start and a length of at least 1: start 2, length 4 and size 10 give "bytes 2-5/10".
std::string content_range(std::size_t first, std::size_t length, std::size_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
         std::to_string(size);
}

Reply about(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  // check_bearer passes only a header that starts with "Bearer ", so cutting that prefix leaves
  // the bare token.
  const std::string token = call.header("Authorization").substr(std::string("Bearer ").size());
  return Reply::json(200, state.drive.about_for_token(token));
}

// Splits on commas, trims spaces and looks for an exact entry, so "other/x, locked/rk-1" matches
// "locked/rk-1" on its second entry. The `<=` also checks the empty entry after a trailing comma
// or of an empty header, and that entry never equals an "id/key".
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
  // No usable range sends all bytes with 200. An unsatisfiable range gets a 416 whose
  // Content-Range gives only the size. A satisfiable range sends that window with 206.
  switch (parse_range(call.header("Range"), size, range)) {
    case RangeKind::kNone: {
      Reply reply = Reply::window(200, bytes, 0, size, content_type);
      reply.media = true;
      return reply;
    }
    case RangeKind::kUnsatisfiable: {
      Reply reply = google_error(416, "Request range not satisfiable", "requestedRangeNotSatisfiable", "");
      reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return reply;
    }
    case RangeKind::kSatisfiable:
      break;
  }
  const std::size_t length = range.last - range.first + 1;
  Reply reply = Reply::window(206, bytes, range.first, length, content_type);
  reply.media = true;
  reply.headers.emplace_back("Content-Range", content_range(range.first, length, size));
  return reply;
}

// Works on its own copy of the reply and changes status, window and Content-Range, while the bytes
// stay shared. Replies not marked media, empty files and empty windows come back as they were.
Reply misanswer_range(Reply media, RangeAnswer how) {
  const std::size_t size = media.data ? media.data->size() : 0;
  if (!media.media || size == 0 || media.length == 0) return media;  // nothing to bend
  // The asked range is the window the route chose: the Range's, or the whole file for a 200.
  const std::size_t first = media.offset, length = media.length;
  std::erase_if(media.headers,
                [](const auto& h) { return strcasecmp(h.first.c_str(), "content-range") == 0; });
  std::size_t start = first, count = length;
  switch (how) {
    case RangeAnswer::Whole200:
      media.status = 200;
      media.offset = 0;
      media.length = size;
      return media;
    // Keeps the 206 and a Content-Range for the asked span, but sends no bytes.
    case RangeAnswer::Empty:
      media.status = 206;
      media.length = 0;
      media.headers.emplace_back("Content-Range", content_range(first, length, size));
      return media;
    case RangeAnswer::Short:
      // Same start, half the length, at least one byte: 10 bytes asked gives 5, and 1 gives 1.
      count = std::max<std::size_t>(1, length / 2);
      break;
    case RangeAnswer::Oversized:
      // Runs from the asked start to the end of the file: 10..19 of 100 bytes becomes 10..99.
      count = size - first;
      break;
    case RangeAnswer::WrongOffset:
      // Moves one byte later, or back to 0 when that passes the end, and cuts the length to fit:
      // 10..19 of 100 becomes 11..20, and 99..99 becomes 0..0.
      start = first + 1 < size ? first + 1 : 0;
      count = std::min(length, size - start);
      break;
  }
  media.status = 206;
  media.offset = start;
  media.length = count;
  media.headers.emplace_back("Content-Range", content_range(start, count, size));
  return media;
}

// A missing item and an item whose key the call does not name give the same 404.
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

// The route lambda keeps a reference to state, which must outlive the router's calls to it.
void add_drive_routes(Router& router, FakeState& state) {
  router.add("GET", "/drive/v3/about", [&state](const Call& call) { return about(call, state); });
  add_file_routes(router, state);
  add_permission_routes(router, state);
  add_shared_drive_routes(router, state);
}

}  // namespace zephlane::fakes
