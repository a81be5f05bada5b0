// How the fake's route handlers see a request and describe their answer. Internal to the fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_google.h"
#include "fakes/fake_state.h"

namespace zephlane::fakes {

class BodyStream;

struct Call {
  const httplib::Request& req;
  std::vector<std::string> captures;  // groups of the matched route pattern
  // Set when the route reads the body itself as it arrives (upload chunks); req.body is empty then.
  BodyStream* stream = nullptr;
  const Fault* fault = nullptr;  // this request's scripted fault, for routes that act on one

  const std::string& method() const { return req.method; }
  const std::string& path() const { return req.path; }
  std::string header(const std::string& name) const { return req.get_header_value(name); }
  std::string param(const std::string& name) const { return req.get_param_value(name); }
  bool has_param(const std::string& name) const { return req.has_param(name); }
  const std::string& body() const { return req.body; }
};

// An answer. The body is a window on shared bytes so big media is never copied per request.
struct Reply {
  int status = 200;
  Headers headers;
  std::string content_type;
  std::shared_ptr<const std::string> data;
  std::size_t offset = 0;
  std::size_t length = 0;
  // A window on a file's bytes as media sends them (`data` holds the whole file): range faults
  // may bend it.
  bool media = false;
  // End the connection with nothing sent (what the route read stays read).
  bool drop = false;

  static Reply json(int status, const nlohmann::json& body);
  static Reply text(int status, std::string body, std::string content_type);
  static Reply window(int status, std::shared_ptr<const std::string> data, std::size_t offset,
                      std::size_t length, std::string content_type);
};

// Google's error shape: {"error": {"code", "message", "errors": [{...}], "status"}}.
Reply google_error(int code, const std::string& message, const std::string& reason,
                   const std::string& status);

using RouteHandler = std::function<Reply(const Call&)>;

class Router {
 public:
  // `pattern` is matched against the whole path; its groups become Call::captures.
  void add(std::string method, const std::string& pattern, RouteHandler handler);
  // The first matching route's answer; a Google-style 404 when none matches.
  Reply dispatch(const httplib::Request& req, BodyStream* stream = nullptr,
                 const Fault* fault = nullptr) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

// A request body that is read as it arrives instead of being gathered first by the server library,
// so an upload chunk goes straight into its session. Reading is paced by the upload bandwidth cap.
// The body can be read once; whatever a route leaves unread is drained by finish() before the
// answer, so the connection stays usable.
// The TLS read buffer of each of the fake's connections: where upload bodies are read ahead.
inline constexpr std::size_t kTlsReadBuffer = 256 * 1024;

class BodyStream {
 public:
  BodyStream(const httplib::Request& req, const httplib::ContentReader& reader, FakeState& state);
  // The Content-Length; a request with neither it nor chunked encoding has an empty body.
  std::uint64_t declared_length() const { return declared_length_; }
  bool chunked() const { return chunked_; }
  // Hands the body to `sink` block by block in arrival order. False when it was not read whole: the
  // connection broke, or `sink` answered false (reading stops there: the connection cannot go on).
  bool read(const std::function<bool(const char* data, std::size_t size)>& sink);
  // Reads and discards what is left; false when the body could not be read whole.
  bool finish();

 private:
  const httplib::ContentReader& reader_;
  FakeState& state_;
  SSL* ssl_;  // the request's TLS connection, read directly when nothing paces the body
  std::uint64_t declared_length_ = 0;
  bool chunked_ = false;
  bool has_body_ = false;
  bool consumed_ = false;
  bool whole_ = true;
};

// How the answer goes out, beyond its content (from a fault).
struct Delivery {
  std::optional<std::size_t> truncate_after;
  bool announce_extra_byte = false;
  std::chrono::milliseconds stall_before_close{0};
  bool corrupt_encoding = false;
  // Released just before the last body bytes go out, so the client never sees an answer finished
  // while this is still held.
  std::shared_ptr<void> hold{};
};

// Puts `reply` into `res`: the body goes out in slices paced by the bandwidth cap, cut short
// when asked.
void send_reply(const Reply& reply, const Delivery& delivery, FakeState& state, httplib::Response& res);

// Ends the request's connection at once, nothing of the answer sent.
void drop_connection(const httplib::Request& req, httplib::Response& res);

// The routes of each area; each file adds its own.
void add_oauth_routes(Router& router, FakeState& state);
void add_drive_routes(Router& router, FakeState& state);
void add_upload_routes(Router& router, FakeState& state);
class SignInState;
void add_control_routes(Router& router, FakeState& state, SignInState& sign_in);

// "Bearer <token>" that the fake accepts; otherwise the 401 to send.
std::optional<Reply> check_bearer(const Call& call, const FakeState& state);

// Everything but unreserved characters as %XX, for query values and redirect addresses.
std::string percent_encode(std::string_view text);

}  // namespace zephlane::fakes
