// TlsCredentials: the GnuTLS trust of every HTTP/3 connection, the system's roots plus the
// client's extra roots, loaded once per process for each distinct list of extra roots and
// shared by every connection of every client that names that list.
//
//   auto credentials = TlsCredentials::shared(settings.extra_roots_pem);  // throws HttpBuildError
//   gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials->get());
#pragma once

#include <gnutls/gnutls.h>

#include <memory>
#include <string>
#include <vector>

namespace zephlane::http {

class TlsCredentials {
 public:
  // Throws HttpBuildError when an extra block does not decode as one X.509 certificate.
  explicit TlsCredentials(const std::vector<std::string>& extra_pem_blocks);
  ~TlsCredentials();
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;

  static std::shared_ptr<const TlsCredentials> shared(const std::vector<std::string>& extra_pem_blocks);
  gnutls_certificate_credentials_t get() const { return credentials_; }

 private:
  gnutls_certificate_credentials_t credentials_ = nullptr;
};

}  // namespace zephlane::http
