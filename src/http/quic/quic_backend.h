// The HTTP/3 backend: HTTP/3 over QUIC (ngtcp2, nghttp3, GnuTLS), spoken with no negotiation.
#pragma once

#include <memory>

#include "http/http_backend.h"

namespace zephlane::http {

// Throws HttpBuildError when the backend cannot be made here.
std::unique_ptr<HttpBackend> make_quic_backend(const ClientSettings& settings);

}  // namespace zephlane::http
