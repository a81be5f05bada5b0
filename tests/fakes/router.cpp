/*
 * Builds answers and routes requests. Reply::json and Reply::text both end in window, which keeps
 * the body as shared bytes plus an offset and length. add keeps routes in insertion order, and
 * dispatch tries them in that order, so the route added first wins when two match. Also makes
 * Google-shaped error bodies and percent-encodes text.
 */
#include "fakes/router.h"

#include <cctype>

namespace zephlane::fakes {

Reply Reply::json(int status, const nlohmann::json& body) {
  return text(status, body.dump(), "application/json; charset=UTF-8");
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  auto data = std::make_shared<const std::string>(std::move(body));
  const std::size_t size = data->size();
  // The window spans the whole body: offset 0, length equal to its size.
  return window(status, std::move(data), 0, size, std::move(content_type));
}

Reply Reply::window(int status, std::shared_ptr<const std::string> data, std::size_t offset,
                    std::size_t length, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.data = std::move(data);
  reply.offset = offset;
  reply.length = length;
  reply.content_type = std::move(content_type);
  return reply;
}

Reply google_error(int code, const std::string& message, const std::string& reason,
                   const std::string& status) {
  nlohmann::json error = {{"code", code},
                          {"message", message},
                          {"errors", {{{"message", message}, {"domain", "global"}, {"reason", reason}}}}};
  // The "status" member appears only when a non-empty status is given.
  if (!status.empty()) error["status"] = status;
  return Reply::json(code, {{"error", error}});
}

Fault rate_limit_fault(RateLimit which) {
  const bool per_user = which == RateLimit::PerUser;
  const std::string message = per_user ? "User Rate Limit Exceeded" : "Rate Limit Exceeded";
  // Same shape as google_error, but the domain is usageLimits and there is no status member. The
  // reason differs between per-user and global limits.
  const nlohmann::json error = {{"errors",
                                 {{{"domain", "usageLimits"},
                                   {"reason", per_user ? "userRateLimitExceeded" : "rateLimitExceeded"},
                                   {"message", message}}}},
                                {"code", 403},
                                {"message", message}};
  return {.status = 403, .body = nlohmann::json{{"error", error}}.dump()};
}

void Router::add(std::string method, const std::string& pattern, RouteHandler handler) {
  routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

Reply Router::dispatch(const httplib::Request& req, BodyStream* stream, const Fault* fault) const {
  // The server library answers HEAD with the GET handler's headers.
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  for (const auto& route : routes_) {
    std::smatch match;
    // regex_match must cover the whole path, so a pattern never matches only part of it.
    if (route.method != method || !std::regex_match(req.path, match, route.pattern)) continue;
    Call call{req, {}, stream, fault};
    // Group 0 is the whole match and is skipped, so captures[0] is the pattern's first group.
    for (std::size_t i = 1; i < match.size(); ++i) call.captures.push_back(match[i].str());
    return route.handler(call);
  }
  // The message keeps the request's own method, so an unmatched HEAD reports HEAD, not GET.
  return google_error(404, "Not Found: " + req.method + " " + req.path, "notFound", "NOT_FOUND");
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    // Letters, digits and -_.~ pass through; everything else is escaped, e.g. a space becomes
    // "%20" and '/' becomes "%2F".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Iterating as unsigned char keeps bytes of 0x80 and above non-negative, e.g. 0xC3 becomes
      // "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace zephlane::fakes
