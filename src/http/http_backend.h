// HttpBackend: the transport under an HttpClient. The libcurl backend (HTTP/1.1 and HTTP/2)
// and the QUIC backend (HTTP/3) both honour the whole Request contract and fail with the same
// ErrorKinds, so nothing above HttpClient can tell them apart.
//
//   std::unique_ptr<HttpBackend> backend = make_curl_backend(settings);  // throws HttpBuildError
//   Response r = backend->send(request, stop);                             // throws HttpError
#pragma once

#include <stop_token>

#include "http/http_client.h"

namespace zephlane::http {

class HttpBackend {
 public:
  virtual ~HttpBackend() = default;
  // Runs on the calling thread, which also runs the request's callbacks.
  virtual Response send(const Request& request, std::stop_token stop) = 0;
};

}  // namespace zephlane::http
