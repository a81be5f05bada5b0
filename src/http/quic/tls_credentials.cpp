#include "http/quic/tls_credentials.h"

#include <map>
#include <mutex>

#include "http/http_error.h"

namespace zephlane::http {

TlsCredentials::TlsCredentials(const std::vector<std::string>& extra_pem_blocks) {
  if (gnutls_certificate_allocate_credentials(&credentials_) != GNUTLS_E_SUCCESS) {
    throw HttpBuildError("no memory for the TLS credentials");
  }
  // A system without a trust store leaves only the extras: verification then fails, as it should.
  gnutls_certificate_set_x509_system_trust(credentials_);
  for (std::size_t i = 0; i < extra_pem_blocks.size(); ++i) {
    const std::string& pem = extra_pem_blocks[i];
    const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                               static_cast<unsigned int>(pem.size())};
    if (gnutls_certificate_set_x509_trust_mem(credentials_, &datum, GNUTLS_X509_FMT_PEM) != 1) {
      gnutls_certificate_free_credentials(credentials_);
      throw HttpBuildError("root certificate " + std::to_string(i + 1) + " of " +
                           std::to_string(extra_pem_blocks.size()) + " does not decode as a PEM certificate");
    }
  }
}

TlsCredentials::~TlsCredentials() {
  gnutls_certificate_free_credentials(credentials_);
}

std::shared_ptr<const TlsCredentials> TlsCredentials::shared(
    const std::vector<std::string>& extra_pem_blocks) {
  // Loading the system bundle costs more than a handshake: once per list for the process' life.
  static std::mutex mutex;
  static std::map<std::vector<std::string>, std::shared_ptr<const TlsCredentials>> by_roots;
  std::lock_guard lock(mutex);
  auto& entry = by_roots[extra_pem_blocks];
  if (!entry) entry = std::make_shared<const TlsCredentials>(extra_pem_blocks);
  return entry;
}

}  // namespace zephlane::http
