#include "http/quic/quic_backend.h"

namespace zephlane::http {

std::unique_ptr<HttpBackend> make_quic_backend(const ClientSettings&) {
  throw HttpBuildError("HTTP/3 is not available");
}

}  // namespace zephlane::http
