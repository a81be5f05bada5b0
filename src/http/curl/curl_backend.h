// The libcurl backend (HTTP/1.1 and HTTP/2 over TLS). It holds the client's settings, its
// decoded extra roots, the libcurl share (DNS cache, TLS sessions) that all its requests go
// through, and its idle connections. libcurl
// does not support one connection cache used by concurrent threads, so the connections live
// in multi handles that a request checks out for itself and gives back when done.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "http/http_backend.h"
#include "http/http_client.h"
#include "http/root_store.h"

namespace zephlane::http {

class CurlBackend final : public HttpBackend {
 public:
  explicit CurlBackend(ClientSettings client_settings);  // throws HttpBuildError
  ~CurlBackend() override;
  CurlBackend(const CurlBackend&) = delete;
  CurlBackend& operator=(const CurlBackend&) = delete;

  Response send(const Request& request, std::stop_token stop) override;

  // Sets everything on `easy` that comes from the client, not from one request.
  void configure(CURL* easy) const;

  // An idle multi handle (with the connections it keeps open), or a new one.
  CURLM* checkout_multi();
  // Keeps the handle for the next request while fewer than the idle cap are kept.
  void give_back_multi(CURLM* multi);

  ClientSettings settings;
  std::shared_ptr<const RootStore> roots;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

 private:
  std::mutex idle_mutex_;
  std::vector<CURLM*> idle_multis_;
};

}  // namespace zephlane::http
