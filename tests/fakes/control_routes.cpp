// /_control/: the same scripting as FakeGoogle's methods, as JSON over HTTPS, for tests that run
// the fake as a separate process. Each answers {"ok":true}, or 400 {"error":...} on a bad body.
//   POST /_control/fault         {"route": "GET /drive/v3/about", "fault": {"status", "body" (text or
//                                JSON), "headers": [[name, value]], "delayMs", "closeWithoutAnswer",
//                                "truncateAfter", "announceExtraByte", "stallBeforeCloseMs",
//                                "corruptEncoding", "rangeAnswer": "short", "empty", "oversized",
//                                "whole200" or "wrongOffset", "ackOnly", "dropAfterBytes", "gate":
//                                a name: hold the request until that gate opens}}
//   POST /_control/gate-held     {"name", "count"}: answers {"held": true} once that many requests
//                                are held at the gate (or were, before it opened), false after 90 s
//   POST /_control/open-gate     {"name"}: lets the gate's held requests, and every later one, go
//   GET  /_control/requests      [{"method", "path", "query", "headers": [[name, value]], "status",
//                                "bodyBase64", "body" (only when UTF-8), "clientProtocol"}]; control
//                                calls are not logged
//   POST /_control/clear         forgets logged requests and pending faults
//   POST /_control/token         {"status", "body"}: the next scripted /token answer
//   POST /_control/accept-token  {"token"}
//   POST /_control/about         the about JSON
//   POST /_control/seed          {"id", "contentBase64" or "content"}
//   POST /_control/bandwidth     {"bytesPerSecond"}
//   POST /_control/upload-bandwidth {"bytesPerSecond"}: the cap on reading upload bodies
//   POST /_control/upload-buffer {"bytes"}: memory for the next upload of up to that size, made
//                                ready now so that a benchmark does not time its page faults
//   GET  /_control/uploads       [{"uploadId", "name", "total" (null when unknown), "received", "fileId"
//                                (null until complete), "expiredStatus"}], in the order they started
//   POST /_control/expire-uploads {"status" (404 when absent), "uploadId" (every session when absent)}
//   POST /_control/oauth-client  {"clientId"}: the only client the authorization endpoint takes
//   POST /_control/sign-in       {"about", "error"} (both optional): the next consent trip
//   POST /_control/item          a Drive item: {"id", "name", "mimeType", "parents", "trashed",
//                                "sharedWithMe", "size", "modifiedTime", "md5Checksum", "thumbnailLink",
//                                "webViewLink", "resourceKey", "permissions": [{"id", "type", "role",
//                                "emailAddress"}]}; only "id" is required
//   POST /_control/items         {"items": [item, ...]}: many at once, for big folders
//   POST /_control/shared-drive  {"id", "name", "createdTime"}: one of the user's shared drives
//   POST /_control/static        {"path", "contentBase64", "contentType"}: served to any GET of path
//   GET  /_control/peak          {"peak"}: the most requests answered at one moment
//   POST /_control/reset-peak    {"prefix"} (optional): starts that count again from the requests
//                                being answered now; with a new prefix, from zero, of its paths only
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <stdexcept>

#include "fakes/router.h"
#include "fakes/sign_in_state.h"

namespace zephlane::fakes {
namespace {

using nlohmann::json;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const std::string& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kBase64[(v >> shift) & 63];
  }
  if (i < in.size()) {
    const bool two = i + 1 < in.size();
    const unsigned v = (unsigned char)in[i] << 16 | (two ? (unsigned char)in[i + 1] << 8 : 0);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += two ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_decode(const std::string& in) {
  std::array<int, 256> value;
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[(unsigned char)kBase64[i]] = i;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    const int v = value[(unsigned char)c];
    if (v < 0) {
      if (std::isspace((unsigned char)c)) continue;
      throw std::invalid_argument("contentBase64 is not base64");
    }
    acc = acc << 6 | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  return out;
}

// A body given as a JSON string is taken as is; any other JSON value as its text.
std::string body_text(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

RangeAnswer range_answer_from_json(const json& j) {
  static const std::map<std::string, RangeAnswer> kNames = {{"short", RangeAnswer::Short},
                                                            {"empty", RangeAnswer::Empty},
                                                            {"oversized", RangeAnswer::Oversized},
                                                            {"whole200", RangeAnswer::Whole200},
                                                            {"wrongOffset", RangeAnswer::WrongOffset}};
  const auto it = kNames.find(j.get<std::string>());
  if (it == kNames.end()) throw std::invalid_argument("unknown rangeAnswer " + j.dump());
  return it->second;
}

template <typename T>
std::optional<T> optional_value(const json& j, const char* key) {
  if (!j.contains(key) || j[key].is_null()) return std::nullopt;
  return j[key].get<T>();
}

Fault fault_from_json(const json& j, NamedGates& gates) {
  Fault fault;
  if (j.contains("gate") && !j["gate"].is_null()) fault.gate = gates.get(j["gate"].get<std::string>());
  fault.status = j.value("status", 0);
  if (j.contains("body")) fault.body = body_text(j["body"]);
  for (const auto& pair : j.value("headers", json::array())) {
    fault.headers.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  }
  fault.delay = std::chrono::milliseconds(j.value("delayMs", 0));
  fault.close_without_answer = j.value("closeWithoutAnswer", false);
  if (j.contains("truncateAfter") && !j["truncateAfter"].is_null()) {
    fault.truncate_after = j["truncateAfter"].get<std::size_t>();
  }
  fault.announce_extra_byte = j.value("announceExtraByte", false);
  fault.stall_before_close = std::chrono::milliseconds(j.value("stallBeforeCloseMs", 0));
  fault.corrupt_encoding = j.value("corruptEncoding", false);
  if (j.contains("rangeAnswer") && !j["rangeAnswer"].is_null()) {
    fault.range_answer = range_answer_from_json(j["rangeAnswer"]);
  }
  fault.ack_only = optional_value<std::size_t>(j, "ackOnly");
  fault.drop_after_bytes = optional_value<std::size_t>(j, "dropAfterBytes");
  return fault;
}

DriveItem item_from_json(const json& j) {
  DriveItem item{.id = j.at("id").get<std::string>()};
  item.name = j.value("name", std::string());
  item.mime_type = j.value("mimeType", item.mime_type);
  item.parents = j.value("parents", std::vector<std::string>());
  item.trashed = j.value("trashed", false);
  item.shared_with_me = j.value("sharedWithMe", false);
  item.size = optional_value<std::uint64_t>(j, "size");
  item.modified_time = optional_value<std::string>(j, "modifiedTime");
  item.md5_checksum = optional_value<std::string>(j, "md5Checksum");
  item.thumbnail_link = optional_value<std::string>(j, "thumbnailLink");
  item.web_view_link = optional_value<std::string>(j, "webViewLink");
  item.resource_key = optional_value<std::string>(j, "resourceKey");
  for (const auto& p : j.value("permissions", json::array())) {
    item.permissions.push_back({.id = p.at("id").get<std::string>(),
                                .type = p.at("type").get<std::string>(),
                                .role = p.at("role").get<std::string>(),
                                .email_address = optional_value<std::string>(p, "emailAddress")});
  }
  return item;
}

json to_json(const UploadSessionInfo& u) {
  return {{"uploadId", u.upload_id},
          {"name", u.name},
          {"total", u.total ? json(*u.total) : json()},
          {"received", u.received},
          {"fileId", u.file_id ? json(*u.file_id) : json()},
          {"expiredStatus", u.expired_status}};
}

json to_json(const LoggedRequest& r) {
  json headers = json::array();
  for (const auto& [name, value] : r.headers) headers.push_back({name, value});
  json out = {{"method", r.method},
              {"path", r.path},
              {"query", r.query},
              {"headers", headers},
              {"status", r.status},
              {"bodyBase64", base64_encode(r.body)},
              {"clientProtocol", r.client_protocol}};
  // A JSON string carries only UTF-8: binary bodies come in bodyBase64 alone.
  try {
    json(r.body).dump();
    out["body"] = r.body;
  } catch (const json::type_error&) {
  }
  return out;
}

Reply ok() {
  return Reply::json(200, {{"ok", true}});
}

// Each control call reads a JSON body; a malformed one is the caller's bug, reported as 400.
RouteHandler with_json(std::function<void(const json&)> apply) {
  return [apply = std::move(apply)](const Call& call) {
    try {
      apply(call.body().empty() ? json::object() : json::parse(call.body()));
      return ok();
    } catch (const std::exception& e) {
      return Reply::json(400, {{"error", e.what()}});
    }
  };
}

}  // namespace

void add_control_routes(Router& router, FakeState& state, SignInState& sign_in) {
  router.add("POST", "/_control/fault", with_json([&state](const json& j) {
               state.faults.push(j.at("route").get<std::string>(),
                                 fault_from_json(j.at("fault"), state.gates));
             }));
  router.add("POST", "/_control/gate-held", [&state](const Call& call) {
    try {
      const json j = json::parse(call.body());
      const bool held = state.gates.get(j.at("name").get<std::string>())->wait_for_held(j.value("count", 1));
      return Reply::json(200, {{"held", held}});
    } catch (const std::exception& e) {
      return Reply::json(400, {{"error", e.what()}});
    }
  });
  router.add("POST", "/_control/open-gate", with_json([&state](const json& j) {
               state.gates.get(j.at("name").get<std::string>())->open();
             }));
  router.add("GET", "/_control/requests", [&state](const Call&) {
    json out = json::array();
    for (const auto& r : state.log.snapshot()) out.push_back(to_json(r));
    return Reply::json(200, out);
  });
  router.add("POST", "/_control/clear", with_json([&state](const json&) {
               state.log.clear();
               state.faults.clear();
             }));
  router.add("POST", "/_control/token", with_json([&state](const json& j) {
               state.oauth.push_answer(j.value("status", 200),
                                       j.contains("body") ? body_text(j["body"]) : "");
             }));
  router.add("POST", "/_control/accept-token",
             with_json([&state](const json& j) { state.oauth.accept(j.at("token").get<std::string>()); }));
  router.add("POST", "/_control/about", with_json([&state](const json& j) { state.drive.set_about(j); }));
  router.add("POST", "/_control/seed", with_json([&state](const json& j) {
               const std::string content = j.contains("contentBase64")
                                               ? base64_decode(j["contentBase64"].get<std::string>())
                                               : j.value("content", std::string());
               state.drive.seed_content(j.at("id").get<std::string>(), content);
             }));
  router.add("POST", "/_control/bandwidth", with_json([&state](const json& j) {
               state.bandwidth_cap = j.at("bytesPerSecond").get<std::uint64_t>();
             }));
  router.add("POST", "/_control/upload-bandwidth", with_json([&state](const json& j) {
               state.upload_bandwidth_cap = j.at("bytesPerSecond").get<std::uint64_t>();
             }));
  router.add("POST", "/_control/upload-buffer", with_json([&state](const json& j) {
               state.uploads.prepare_buffer(j.at("bytes").get<std::uint64_t>());
             }));
  router.add("GET", "/_control/uploads", [&state](const Call&) {
    json out = json::array();
    for (const auto& u : state.uploads.infos()) out.push_back(to_json(u));
    return Reply::json(200, out);
  });
  router.add("POST", "/_control/expire-uploads", with_json([&state](const json& j) {
               const auto id = optional_value<std::string>(j, "uploadId");
               if (!state.uploads.expire(id, j.value("status", 404)) && id) {
                 throw std::invalid_argument("no upload session " + *id);
               }
             }));
  router.add("POST", "/_control/oauth-client", with_json([&sign_in](const json& j) {
               sign_in.set_client_id(j.at("clientId").get<std::string>());
             }));
  router.add("POST", "/_control/sign-in", with_json([&sign_in](const json& j) {
               sign_in.push({.about = j.value("about", json()), .error = j.value("error", std::string())});
             }));
  router.add("POST", "/_control/item",
             with_json([&state](const json& j) { state.drive_model.put(item_from_json(j)); }));
  router.add("POST", "/_control/items", with_json([&state](const json& j) {
               for (const json& item : j.at("items")) state.drive_model.put(item_from_json(item));
             }));
  router.add(
      "POST", "/_control/shared-drive", with_json([&state](const json& j) {
        state.drive_model.put_shared_drive({.id = j.at("id").get<std::string>(),
                                            .name = j.value("name", std::string()),
                                            .created_time = optional_value<std::string>(j, "createdTime")});
      }));
  router.add("POST", "/_control/static", with_json([&state](const json& j) {
               state.statics.put(j.at("path").get<std::string>(),
                                 base64_decode(j.at("contentBase64").get<std::string>()),
                                 j.at("contentType").get<std::string>());
             }));
  router.add("GET", "/_control/peak", [&state](const Call&) {
    return Reply::json(200, {{"peak", state.gauge.peak()}});
  });
  router.add("POST", "/_control/reset-peak", with_json([&state](const json& j) {
               state.gauge.reset_peak(j.value("prefix", std::string()));
             }));
}

}  // namespace zephlane::fakes
