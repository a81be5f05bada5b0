// Drive uploads: a multipart request that carries metadata and bytes at once, and resumable
// sessions fed chunk by chunk (what each answers is told in fake_google.h).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <future>

#include "fakes/drive_answers.h"
#include "fakes/drive_fields.h"
#include "fakes/drive_routes.h"

namespace zephlane::fakes {
namespace {

using nlohmann::json;

constexpr std::uint64_t kChunkGranule = 256 * 1024;
constexpr const char* kUploadPath = "/upload/drive/v3/files";
constexpr const char* kDefaultType = "application/octet-stream";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::optional<std::uint64_t> parse_u64(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Reply bad_request(const std::string& message) {
  return google_error(400, message, "badRequest", "");
}

// `fields` is checked before anything is made, so a bad selector makes nothing.
std::optional<Reply> bad_fields(const std::string& fields) {
  if (fields.empty() || FieldSelection::parse(fields)) return std::nullopt;
  return google_error(400, "Invalid field selection " + fields, "invalidParameter", "");
}

// Makes the uploaded item: a fresh id, the size and MD5 of its bytes, and the bytes as its content
// (stored before the item shows, so whoever sees the item can fetch them). The MD5 may come later:
// whoever reads the item waits for it.
DriveItem store_upload(FakeState& state, DriveItem item, std::shared_ptr<const std::string> bytes,
                       std::shared_future<std::string> md5) {
  item.id = state.drive_model.next_item_id();
  item.size = bytes->size();
  state.drive.seed_content(item.id, std::move(bytes));
  if (md5.wait_for(std::chrono::seconds(0)) == std::future_status::ready) item.md5_checksum = md5.get();
  state.drive_model.put(item, std::move(md5));
  return item;
}

// ---- multipart/related

std::optional<std::string> boundary_of(const std::string& content_type) {
  const auto semicolon = content_type.find(';');
  if (lower(trim(content_type.substr(0, semicolon))) != "multipart/related") return std::nullopt;
  std::size_t start = semicolon;
  while (start != std::string::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string param = trim(content_type.substr(start + 1, end - start - 1));
    start = end;
    const auto eq = param.find('=');
    if (eq == std::string::npos || lower(trim(param.substr(0, eq))) != "boundary") continue;
    std::string value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The headers of the section that starts at `pos` (just past its boundary line), leaving `pos` at its
// content: its Content-Type ("" when it names none), or nullopt when they are malformed.
std::optional<std::string> section_content_type(const std::string& body, std::size_t& pos) {
  if (body.compare(pos, 2, "\r\n") == 0) {
    pos += 2;
    return "";
  }
  const std::size_t end = body.find("\r\n\r\n", pos);
  if (end == std::string::npos) return std::nullopt;
  std::string type;
  for (std::size_t line = pos; line < end + 2;) {
    const std::size_t line_end = body.find("\r\n", line);
    const std::string header = body.substr(line, line_end - line);
    line = line_end + 2;
    const auto colon = header.find(':');
    if (colon == std::string::npos || trim(header.substr(0, colon)).empty()) return std::nullopt;
    if (lower(trim(header.substr(0, colon))) == "content-type") type = trim(header.substr(colon + 1));
  }
  pos = end + 4;
  return type;
}

struct MultipartUpload {
  json metadata;
  std::string media_type;
  std::string media;
};

Reply malformed() {
  return bad_request("Malformed multipart body.");
}

std::variant<MultipartUpload, Reply> parse_multipart(const Call& call) {
  const auto boundary = boundary_of(call.header("Content-Type"));
  if (!boundary) return bad_request("Bad content type. Please use multipart.");
  const std::string& body = call.body();
  const std::string opening = "--" + *boundary + "\r\n";
  const std::string delimiter = "\r\n--" + *boundary;
  if (body.compare(0, opening.size(), opening) != 0) return malformed();

  std::size_t pos = opening.size();
  const auto metadata_type = section_content_type(body, pos);
  if (!metadata_type) return malformed();
  if (!metadata_type->empty() && lower(*metadata_type).rfind("application/json", 0) != 0) return malformed();
  const std::size_t metadata_end = body.find(delimiter, pos);
  if (metadata_end == std::string::npos) return malformed();
  const std::size_t media_start = metadata_end + delimiter.size();
  if (body.compare(media_start, 2, "\r\n") != 0) return malformed();  // the media section must follow
  MultipartUpload out;
  out.metadata = json::parse(body.begin() + std::ptrdiff_t(pos), body.begin() + std::ptrdiff_t(metadata_end),
                             nullptr, false);
  if (out.metadata.is_discarded() || !out.metadata.is_object())
    return google_error(400, "Parse Error", "parseError", "");

  pos = media_start + 2;
  const auto media_type = section_content_type(body, pos);
  if (!media_type) return malformed();
  // The first delimiter after the media must close the body: a boundary inside the bytes, or a
  // third section, is an error rather than a silent cut.
  const std::size_t media_end = body.find(delimiter, pos);
  if (media_end == std::string::npos) return malformed();
  const std::string tail = body.substr(media_end + delimiter.size());
  if (tail != "--" && tail != "--\r\n") return malformed();
  out.media_type = *media_type;
  out.media = body.substr(pos, media_end - pos);
  return out;
}

Reply multipart(const Call& call, FakeState& state) {
  if (auto bad = bad_fields(call.param("fields"))) return *bad;
  auto parsed = parse_multipart(call);
  if (auto* refused = std::get_if<Reply>(&parsed)) return *refused;
  MultipartUpload& upload = std::get<MultipartUpload>(parsed);
  auto made = item_from_metadata(call, state, upload.metadata);
  if (auto* refused = std::get_if<Reply>(&made)) return *refused;
  DriveItem& item = std::get<DriveItem>(made);
  if (!upload.metadata.contains("mimeType"))
    item.mime_type = upload.media_type.empty() ? kDefaultType : upload.media_type;
  std::promise<std::string> md5;
  md5.set_value(md5_hex(upload.media));
  item = store_upload(state, std::move(item), std::make_shared<const std::string>(std::move(upload.media)),
                      md5.get_future().share());
  return selected(call, 200, file_record(item), kFileDefaultFields);
}

// ---- resumable sessions

Reply start_resumable(const Call& call, FakeState& state) {
  if (auto bad = bad_fields(call.param("fields"))) return *bad;
  json metadata = json::object();
  if (!call.body().empty()) {
    metadata = json::parse(call.body(), nullptr, false);
    if (metadata.is_discarded() || !metadata.is_object())
      return google_error(400, "Parse Error", "parseError", "");
  }
  auto made = item_from_metadata(call, state, metadata);
  if (auto* refused = std::get_if<Reply>(&made)) return *refused;

  auto session = std::make_shared<UploadSession>();
  const std::string length = call.header("X-Upload-Content-Length");
  if (!length.empty()) {
    session->total = parse_u64(length);
    if (!session->total) return bad_request("Invalid X-Upload-Content-Length header: " + length);
  }
  session->item = std::move(std::get<DriveItem>(made));
  session->mime_from_metadata = metadata.contains("mimeType");
  session->content_type = call.header("X-Upload-Content-Type");
  session->fields = call.param("fields");
  const std::string id = state.uploads.add(session);

  // Drive's session address repeats the start's query and adds the upload id.
  const auto q = call.req.target.find('?');
  const std::string query = q == std::string::npos ? "" : call.req.target.substr(q + 1);
  const std::string host = call.header("Host").empty() ? "127.0.0.1" : call.header("Host");
  Reply reply = Reply::text(200, "", "");
  reply.headers.emplace_back("Location", "https://" + host + kUploadPath + "?" + query +
                                             (query.empty() ? "" : "&") + "upload_id=" + id);
  reply.headers.emplace_back("X-GUploader-UploadID", id);
  return reply;
}

Reply start(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string type = call.param("uploadType");
  if (type == "multipart") return multipart(call, state);
  if (type == "resumable") return start_resumable(call, state);
  return bad_request("Invalid upload type: '" + type + "'");
}

// "bytes a-b/N", "bytes a-b/*", "bytes */N" or "bytes */*".
struct ContentRange {
  std::optional<std::uint64_t> first, last;  // none for a status query
  std::optional<std::uint64_t> total;        // none for "*"
};

std::optional<ContentRange> parse_content_range(const std::string& text) {
  const std::string prefix = "bytes ";
  if (text.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string value = text.substr(prefix.size());
  const auto slash = value.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string span = value.substr(0, slash), total = value.substr(slash + 1);
  ContentRange out;
  if (total != "*") {
    out.total = parse_u64(total);
    if (!out.total) return std::nullopt;
  }
  if (span == "*") return out;
  const auto dash = span.find('-');
  if (dash == std::string::npos) return std::nullopt;
  out.first = parse_u64(span.substr(0, dash));
  out.last = parse_u64(span.substr(dash + 1));
  if (!out.first || !out.last || *out.last < *out.first) return std::nullopt;
  return out;
}

Reply resume_incomplete(std::uint64_t received) {
  Reply reply = Reply::text(308, "", "");
  if (received > 0) reply.headers.emplace_back("Range", "bytes=0-" + std::to_string(received - 1));
  return reply;
}

Reply session_gone(int status) {
  return status == 410 ? google_error(410, "Gone", "gone", "")
                       : google_error(status, "Not Found", "notFound", "");
}

// The record of the item a complete session made, as the model holds it now when it still does.
// Lets go of the session first: an MD5 still on the way needs it, and only a selection that
// names md5Checksum waits for that.
Reply finished(const Call& call, FakeState& state, const UploadSession& session,
               std::unique_lock<std::mutex>& lock) {
  const DriveItem done = *session.done;
  const std::string fields = call.has_param("fields") ? call.param("fields") : session.fields;
  lock.unlock();
  const bool wants_md5 =
      fields.find("md5Checksum") != std::string::npos || fields.find('*') != std::string::npos;
  const DriveItem item =
      (wants_md5 ? state.drive_model.find(done.id) : state.drive_model.find_now(done.id)).value_or(done);
  return selected(fields, 200, file_record(item), kFileDefaultFields);
}

// Turns the session's bytes into the item, unless a status query that came as the last bytes did
// already; mu held.
void complete(FakeState& state, UploadSession& session) {
  if (session.done) return;
  DriveItem item = session.item;
  if (!session.mime_from_metadata) {
    item.mime_type = !session.content_type.empty() ? session.content_type
                     : !session.chunk_type.empty() ? session.chunk_type
                                                   : kDefaultType;
  }
  session.total = session.data.size();
  auto bytes = std::make_shared<const std::string>(std::move(session.data));
  session.data = std::string();
  std::shared_future<std::string> md5 = session.finish_md5(bytes);
  session.done = store_upload(state, std::move(item), std::move(bytes), std::move(md5));
}

Reply put_chunk(const Call& call, FakeState& state) {
  if (!call.stream) return google_error(500, "The upload body was not streamed", "backendError", "");
  BodyStream& body = *call.stream;
  const auto session = state.uploads.find(call.param("upload_id"));
  if (!session) return session_gone(404);

  // Without Content-Range the body is the whole file.
  const std::string range_header = call.header("Content-Range");
  std::optional<ContentRange> range;
  if (range_header.empty() && !body.chunked()) {
    const std::uint64_t length = body.declared_length();
    range = length == 0 ? ContentRange{.total = 0} : ContentRange{0, length - 1, length};
  } else {
    range = parse_content_range(range_header);
    if (!range) return bad_request("Failed to parse Content-Range header.");
  }

  std::unique_lock lock(session->mu);
  if (session->expired_status != 0) return session_gone(session->expired_status);
  if (session->done) return finished(call, state, *session, lock);
  const std::uint64_t received = session->data.size();
  if (range->total && session->total && *range->total != *session->total) {
    return bad_request("Invalid request. The Content-Range total " + std::to_string(*range->total) +
                       " does not match the upload size " + std::to_string(*session->total) + ".");
  }

  if (!range->first) {  // a status query, which may also name the total that ends the upload
    if (body.declared_length() > 0 || body.chunked()) return bad_request("A status query carries no bytes.");
    if (range->total && *range->total == received) {
      complete(state, *session);
      return finished(call, state, *session, lock);
    }
    return resume_incomplete(received);
  }

  if (body.chunked()) return google_error(411, "Length Required", "lengthRequired", "");
  const std::uint64_t first = *range->first, last = *range->last, length = last - first + 1;
  if (body.declared_length() != length) {
    return bad_request("Invalid request. The Content-Range spans " + std::to_string(length) +
                       " byte(s) but the body has " + std::to_string(body.declared_length()) + ".");
  }
  const std::optional<std::uint64_t> total = range->total ? range->total : session->total;
  if (total && last >= *total)
    return bad_request("Invalid request. The Content-Range ends past the upload size.");
  const bool final_chunk = total && last + 1 == *total;
  if (!final_chunk && length % kChunkGranule != 0) {
    return bad_request("Invalid request. A chunk that does not end the upload must be a multiple of " +
                       std::to_string(kChunkGranule) + " bytes, not " + std::to_string(length) + ".");
  }
  if (first > received) {
    return bad_request("Invalid request. According to the Content-Range header, the upload offset is " +
                       std::to_string(first) + " byte(s), which exceeds already uploaded size of " +
                       std::to_string(received) + " byte(s).");
  }
  if (first < received) return resume_incomplete(received);  // already held: nothing is taken

  // Take the chunk. A PUT that arrives while this one streams takes over from the bytes kept so far.
  if (range->total) session->total = range->total;
  if (session->chunk_type.empty()) session->chunk_type = call.header("Content-Type");
  session->reserve_for_total(
      session->data.empty() && session->total ? state.uploads.take_buffer(*session->total) : std::string());
  const std::uint64_t writer = ++session->writer;
  const Fault* fault = call.fault;
  const bool drops = fault && fault->drop_after_bytes;
  const bool cut = drops && *fault->drop_after_bytes < length;  // the connection ends inside the chunk
  std::uint64_t keep = cut ? *fault->drop_after_bytes : length;
  if (fault && fault->ack_only) keep = std::min<std::uint64_t>(keep, *fault->ack_only);
  lock.unlock();

  std::uint64_t seen = 0, taken = 0;
  const bool whole = body.read([&](const char* data, std::size_t size) {
    std::lock_guard guard(session->mu);
    if (session->writer != writer) return false;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, keep - taken));
    session->data.append(data, n);
    session->hash_appended();
    taken += n;
    seen += size;
    return !(cut && seen >= *fault->drop_after_bytes);
  });

  lock.lock();
  if (session->writer != writer || !whole) return Reply{.drop = true};  // what came is kept
  if (session->expired_status != 0) return session_gone(session->expired_status);
  Reply reply;
  if (final_chunk && taken == length) {
    complete(state, *session);
    reply = finished(call, state, *session, lock);
  } else {
    reply = resume_incomplete(session->data.size());
  }
  reply.drop = drops;  // the bytes are in; only the answer is lost
  return reply;
}

}  // namespace

void add_upload_routes(Router& router, FakeState& state) {
  router.add("POST", kUploadPath, [&state](const Call& call) { return start(call, state); });
  router.add("PUT", kUploadPath, [&state](const Call& call) { return put_chunk(call, state); });
}

}  // namespace zephlane::fakes
