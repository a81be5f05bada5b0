#include "http/root_store.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

#include "http/http_error.h"

namespace zephlane::http {

void RootStore::FreeX509::operator()(X509* certificate) const {
  X509_free(certificate);
}

RootStore::RootStore(const std::vector<std::string>& pem_blocks) {
  for (std::size_t i = 0; i < pem_blocks.size(); ++i) {
    const std::string& pem = pem_blocks[i];
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    ERR_clear_error();
    if (certificate == nullptr) {
      throw HttpBuildError("root certificate " + std::to_string(i + 1) + " of " +
                           std::to_string(pem_blocks.size()) + " does not decode as a PEM certificate");
    }
    certificates_.emplace_back(certificate);
  }
}

std::shared_ptr<const RootStore> RootStore::shared(const std::vector<std::string>& pem_blocks) {
  static std::mutex mutex;
  static std::vector<std::string> last_blocks;
  static std::shared_ptr<const RootStore> last_store;
  std::lock_guard lock(mutex);
  if (!last_store || last_blocks != pem_blocks) {
    last_store = std::make_shared<const RootStore>(pem_blocks);
    last_blocks = pem_blocks;
  }
  return last_store;
}

void RootStore::add_to(SSL_CTX* context) const {
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  for (const auto& certificate : certificates_) X509_STORE_add_cert(store, certificate.get());
  // A root that is already in the store is not an error worth reporting to the handshake.
  ERR_clear_error();
}

}  // namespace zephlane::http
