// A plain libcurl client for the fake's own tests: one request at a time over real TLS, trusting
// the test CA.
#pragma once

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_google.h"
#include "fakes/router.h"

namespace zephlane::fakes::testing {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> headers;  // raw header lines, lower-cased
  std::chrono::steady_clock::duration took{};
  long connects = 0;  // new connections made for this request

  bool has_header(const std::string& lower_line_start) const {
    for (const auto& h : headers) {
      if (h.rfind(lower_line_start, 0) == 0) return true;
    }
    return false;
  }
};

struct FetchOptions {
  std::string method = "GET";
  std::vector<std::string> headers{};
  std::string body{};
  std::string ca_file{};        // "": the test CA; "-": the system roots only
  bool decode_content = false;  // ask for gzip and decode it, as the app does
  std::string host = "127.0.0.1";
};

class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One request on this handle; its connection stays open for the next one.
  inline Fetched fetch(int port, const std::string& path, const FetchOptions& o = {}) {
    Fetched out;
    CURL* c = curl_;
    curl_easy_reset(c);
    const std::string url = "https://" + o.host + ":" + std::to_string(port) + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const std::string resolve = "localhost:" + std::to_string(port) + ":127.0.0.1";
    curl_slist* resolves = curl_slist_append(nullptr, resolve.c_str());
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolves);
    const std::string ca = o.ca_file.empty() ? TestPki::get().ca_file() : o.ca_file;
    if (ca != "-") curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    if (o.method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, o.method.c_str());
    if (!o.body.empty() || o.method == "POST" || o.method == "PATCH") {  // these always carry a length
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.body.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(o.body.size()));
    }
    curl_slist* headers = nullptr;
    for (const auto& h : o.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (o.decode_content) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
          static_cast<std::string*>(u)->append(p, s * n);
          return s * n;
        });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(
        c, CURLOPT_HEADERFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
          std::string line(p, s * n);
          for (char& ch : line) ch = char(std::tolower((unsigned char)ch));
          static_cast<std::vector<std::string>*>(u)->push_back(line);
          return s * n;
        });
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.headers);

    const auto start = std::chrono::steady_clock::now();
    out.code = curl_easy_perform(c);
    out.took = std::chrono::steady_clock::now() - start;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &out.connects);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolves);
    return out;
  }

 private:
  CURL* curl_;
};

inline Fetched fetch(int port, const std::string& path, const FetchOptions& o = {}) {
  Client client;
  return client.fetch(port, path, o);
}

// For query values: everything but unreserved characters percent-encoded.
inline std::string url_encode(const std::string& text) {
  return percent_encode(text);
}

inline const FetchOptions kAuthorized{.headers = {"Authorization: Bearer t"}};

// An answer header's value, "" when absent.
inline std::string header_value(const Fetched& r, const std::string& lower_name) {
  for (const auto& line : r.headers) {
    if (line.rfind(lower_name + ":", 0) != 0) continue;
    std::string value = line.substr(lower_name.size() + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(" \r\n") + 1);
    return value;
  }
  return "";
}

// The answer's JSON body, discarded when it is not JSON.
inline nlohmann::json body_of(const Fetched& r) {
  return nlohmann::json::parse(r.body, nullptr, false);
}

// A Google-shaped error answer of this status and reason (and message, unless empty).
inline void expect_error(const Fetched& r, long status, const std::string& reason,
                         const std::string& message = "") {
  EXPECT_EQ(r.status, status) << r.body;
  const nlohmann::json body = body_of(r);
  ASSERT_TRUE(body.contains("error")) << r.body;
  EXPECT_EQ(body["error"]["code"], status) << r.body;
  EXPECT_EQ(body["error"]["errors"][0]["reason"], reason) << r.body;
  if (!message.empty()) {
    EXPECT_EQ(body["error"]["message"], message) << r.body;
  }
}

}  // namespace zephlane::fakes::testing
